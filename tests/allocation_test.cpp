// A run allocates nothing: every table has its full size in the model. This executable
// replaces the global allocation functions to count the calls made during a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "assembly.h"
#include "frysparallell.h"
#include "frysprodukt.h"
#include "testtunnel.h"

namespace {

bool teller = false;
long tildelinger = 0;

} // namespace

void* operator new(std::size_t n)
{
    if (teller) ++tildelinger;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

TEST(FrysTunnel, AllocatesNothing)
{
    tovrik::test::Tunnel t;
    t.antallVogner = 2;
    t.antallHOY = 2;
    auto m = tovrik::nyModell();
    ASSERT_EQ(tovrik::test::settTunnel(*m, t), 0);
    int steg = 0;
    const tovrik::Fremdrift lytter = [&steg](int, std::int32_t) { ++steg; };
    teller = true;
    const int medLytter = m->frysTunnel(lytter);
    const int utenLytter = m->frysTunnel();
    teller = false;
    EXPECT_EQ(medLytter, 0);
    EXPECT_EQ(utenLytter, 0);
    EXPECT_GT(steg, 0);
    EXPECT_EQ(tildelinger, 0);
}

// On one thread the shelves' stepping starts no thread and allocates nothing either:
// asked for one, or for more threads than a tunnel of one shelf can use.
TEST(FrysTunnelParallell, OnOneThreadAllocatesNothing)
{
    tovrik::test::Tunnel t;
    t.antallVogner = 2;
    t.antallHOY = 1;
    auto m = tovrik::nyModell();
    ASSERT_EQ(tovrik::test::settTunnel(*m, t), 0);
    tildelinger = 0;
    teller = true;
    const int ett = tovrik::frysTunnelParallell(*m, 1);
    const int flere = tovrik::frysTunnelParallell(*m, 4);
    teller = false;
    EXPECT_EQ(ett, 0);
    EXPECT_EQ(flere, 0);
    EXPECT_EQ(tildelinger, 0);
}

// The core's own run, built by the one builder: making the fitted curves' stepping
// allocates nothing, and neither does the run in the room its owner gives it, on the
// fixed table or the controlled schedule.
class Counts final : public tovrik::Recorder {
  public:
    void product(const tovrik::ProductStep&) override { ++products; }
    void stepDone(int, double, double) override {}
    void finish(int, bool wasFrozen) override { frozen = wasFrozen; }
    int products = 0;
    bool frozen = false;
};

TEST(TunnelAssembly, ARunOfTheFittedCurvesAllocatesNothingOnceItsRoomIsGiven)
{
    const tovrik::WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};
    const double speeds[2] = {4.0, 3.0};
    for (const auto choice : {tovrik::SteppingChoice::fixed, tovrik::SteppingChoice::controlled}) {
        const tovrik::TunnelSpec spec{{0.01, 0.1, 0.3, 278.15, 255.15, {0.01, 0.01, 0.02}},
                                      10,
                                      50,
                                      "fitted",
                                      {1050.0, quiet},
                                      {choice},
                                      {1, 2, 16, 1.2, 2.2, 1.45, 1005.0, {0, 223.15},
                                       {tovrik::SurfaceCoefficientKind::fixed25, 0, 0}, speeds, 2}};
        std::optional<tovrik::TunnelAssembly> assembly;
        tildelinger = 0;
        teller = true;
        assembly.emplace(spec);
        teller = false;
        EXPECT_EQ(tildelinger, 0) << "making the assembly";
        std::vector<double> room(assembly->room(1));
        Counts counts;
        tovrik::ShelfStepper one;
        teller = true;
        tovrik::Run run(assembly->setup(), room, counts);
        const bool frozen = run.run(one);
        teller = false;
        EXPECT_TRUE(frozen);
        EXPECT_GT(counts.products, 0);
        EXPECT_EQ(tildelinger, 0) << "the run";
    }
}

} // namespace
