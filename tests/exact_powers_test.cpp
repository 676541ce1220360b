// The exact powers against the form with pow that the model had before: within an ulp
// per power, and whole runs within 1e-9 K at every node with the same final step. And
// a whole run gives the same bytes on the FMA path and on the portable one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "default_tunnel.h"
#include "frysmatte.h"
#include "frysparallell.h"
#include "powform.h"
#include "tables.h"

namespace tovrik::test {
namespace {

// Distance in ulps between two finite doubles of the same sign.
std::int64_t ulpsBetween(double a, double b)
{
    return std::abs(std::bit_cast<std::int64_t>(a) - std::bit_cast<std::int64_t>(b));
}

// The arguments that the curves meet: temperatures from absolute zero to +100 C, and
// the specific enthalpies of the inverse curve, from that of absolute zero to that of
// +100 C (kJ/kg).
TEST(ExactPowers, WithinOneUlpOfPowForEveryPowerTheCurvesTake)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> celsius(-273.15, 100.0);
    std::uniform_real_distribution<double> enthalpy(-730.0, 390.0);
    for (int k = 0; k < 100000; ++k) {
        for (double x : {celsius(random), enthalpy(random)}) {
            for (int n = 2; n <= matte::maksEksponent; ++n) {
                ASSERT_LE(ulpsBetween(matte::potens(x, n), powPotens(x, n)), 1) << x << "^" << n;
            }
        }
    }
}

struct Tunnel {
    const char* name;
    void (*set)(modell& m);
};

void defaultTunnel2x3(modell& m)
{
    setDefaultTunnel(m, 2, 3);
}

// The pull-down curve of the supply air, air speeds that differ by shelf and a colder
// end temperature.
void pullDownTunnel(modell& m)
{
    setDefaultTunnel(m, 3, 2);
    std::int32_t feil = 0;
    m.frys("C", 1, &feil);
    m.frys("M", 250.15, &feil);
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 2; ++h) m.frysHASTIGHET("C", v, h, 2.0 + 1.5 * h, &feil);
    }
}

// Thin products frozen deep, to -60 C in air at -70 C: the cold pieces of every curve.
void deepFreezeTunnel(modell& m)
{
    setDefaultTunnel(m, 2, 2);
    std::int32_t feil = 0;
    m.frys("D", 203.15, &feil);
    m.frys("I", 0.03, &feil);
    m.frys("M", 213.15, &feil);
}

// The default tunnel on the controlled schedule, with the enthalpy-preserving scheme's
// implicit line solves.
void controlledTunnel(modell& m)
{
    setDefaultTunnel(m, 2, 2);
    m.styring = {SteppingChoice::controlled, ControlledSchedule::defaultTolerance, ControlledSchedule::defaultLongest};
}

class WholeRun : public testing::TestWithParam<Tunnel> {};

TEST_P(WholeRun, AgreesWithThePowFormWithinANanokelvinAtEveryNode)
{
    auto exact = nyModell();
    auto withPow = nyModell();
    GetParam().set(*exact);
    GetParam().set(*withPow);
    withPow->kurver = &powForm;
    ASSERT_EQ(exact->frysTunnel(), 0);
    ASSERT_EQ(withPow->frysTunnel(), 0);
    const int siste = exact->simuleringstid.omganger;
    ASSERT_EQ(withPow->simuleringstid.omganger, siste);

    double largest = 0.0;
    bool differs = false;
    for (int v = 0; v < exact->produkt.antallVogner; ++v) {
        for (int h = 0; h < exact->produkt.antallHOY; ++h) {
            for (int steg = 0; steg <= siste; ++steg) {
                for (int i = 0; i < maksRader; ++i) {
                    for (int j = 0; j < maksKolonner; ++j) {
                        const double a = exact->temperaturfelt[v][h][steg][i][j];
                        const double b = withPow->temperaturfelt[v][h][steg][i][j];
                        largest = std::max(largest, std::abs(a - b));
                        differs = differs || a != b;
                    }
                }
            }
        }
    }
    EXPECT_LE(largest, 1e-9);
    // The two forms differ in the last bits, or the comparison would show nothing.
    EXPECT_TRUE(differs);
}

INSTANTIATE_TEST_SUITE_P(Tunnels, WholeRun,
                         testing::Values(Tunnel{"Default2x3", defaultTunnel2x3},
                                         Tunnel{"PullDown", pullDownTunnel},
                                         Tunnel{"DeepFreeze", deepFreezeTunnel}),
                         [](const auto& tunnel) { return std::string(tunnel.param.name); });

// Forces the portable path for as long as it lives.
struct PortablePath {
    PortablePath() { matte::tvingPortabel(true); }
    ~PortablePath() { matte::tvingPortabel(false); }
    PortablePath(const PortablePath&) = delete;
    PortablePath& operator=(const PortablePath&) = delete;
};

// The default tunnel, its shelves on four threads (which changes no bit, as the
// parallel tests show) to keep the test short.
TEST(ProductPaths, DefaultTunnelGivesTheSameBytesOnTheFmaAndThePortablePath)
{
    if (!matte::prosessorenHarFma()) GTEST_SKIP() << "this processor has no FMA";
    auto fma = nyModell();
    auto portable = nyModell();
    setDefaultTunnel(*fma);
    setDefaultTunnel(*portable);
    ASSERT_TRUE(matte::brukerFma());
    ASSERT_EQ(frysTunnelParallell(*fma, 4), 0);
    {
        const PortablePath path;
        ASSERT_FALSE(matte::brukerFma());
        ASSERT_EQ(frysTunnelParallell(*portable, 4), 0);
    }
    EXPECT_EQ(fma->simuleringstid.omganger, 278);
    EXPECT_EQ(firstDifference(resultTables(*fma), resultTables(*portable)), "");
}

// Every table of four tunnels on each path of vector lanes (the curves and the line
// solves along rows and columns) the same bytes as with one node at a time on the
// portable path: the default tunnel's pieces, the pull-down curve's, the deep freeze's
// cold ones and the controlled schedule's implicit line solves.
class LanePaths : public testing::TestWithParam<Tunnel> {};

TEST_P(LanePaths, EveryTableTheSameBytesOnEveryPath)
{
    auto reference = nyModell();
    GetParam().set(*reference);
    {
        const PortablePath path;
        matte::forceLanePath(matte::LanePath::scalar);
        ASSERT_EQ(matte::lanePath(), matte::LanePath::scalar);
        ASSERT_EQ(frysTunnelParallell(*reference, 4), 0);
        matte::forceLanePath(matte::LanePath::avx2Fma);
    }
    const matte::LanePath widest = matte::processorLanePath();
    for (matte::LanePath vei : {matte::LanePath::scalar, matte::LanePath::sse2, matte::LanePath::avx2Fma}) {
        if (vei > widest) continue;
        matte::forceLanePath(vei);
        ASSERT_EQ(matte::lanePath(), matte::brukerFma() ? vei : std::min(vei, matte::LanePath::sse2));
        auto m = nyModell();
        GetParam().set(*m);
        const std::int32_t status = frysTunnelParallell(*m, 4);
        matte::forceLanePath(matte::LanePath::avx2Fma);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(firstDifference(resultTables(*m), resultTables(*reference)), "") << static_cast<int>(vei);
    }
}

INSTANTIATE_TEST_SUITE_P(Tunnels, LanePaths,
                         testing::Values(Tunnel{"Default2x3", defaultTunnel2x3},
                                         Tunnel{"PullDown", pullDownTunnel},
                                         Tunnel{"DeepFreeze", deepFreezeTunnel},
                                         Tunnel{"Controlled", controlledTunnel}),
                         [](const auto& tunnel) { return std::string(tunnel.param.name); });

} // namespace
} // namespace tovrik::test
