// Whole runs of the core, built by the one builder on the C interface's grid, curves
// and step table: the clock and the stop test, the air each trolley hands on, the heat
// balance, the supply air's modes, runs that cannot freeze, and the same bytes from the
// same tunnel. What a run leaves in the C interface's tables is run_test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "assembly.h"
#include "grid.h"
#include "keep_all.h"
#include "run.h"
#include "scheme.h"
#include "testtunnel.h"

namespace tovrik {
namespace {

using test::Tunnel;

constexpr int nh = 10;
constexpr int nb = 50;
constexpr int lastStep = FixedStepTable::steps - 1;

// Warnings of a run, counted.
struct Warnings {
    int count = 0;
    static void count1(void* self, const char*) noexcept { ++static_cast<Warnings*>(self)->count; }
};

// A run of tunnel `t`, with what it kept and the parts it was built of.
struct Outcome {
    std::vector<double> speeds;
    Warnings warnings;
    WarningSink sink{Warnings::count1, &warnings};
    std::optional<TunnelAssembly> assembly;
    KeepAll kept;
    bool frozen = false;

    const double* field(int v, int h, int s) const { return kept.field(v, h, s); }
    double at(int v, int h, int s, int i, int j) const { return field(v, h, s)[i * nb + j]; }
    double airMet(int v, int h, int s) const { return kept.airMet[kept.index(v, h, s)]; }
    double airAfter(int v, int h, int s) const { return kept.airAfter[kept.index(v, h, s)]; }
    double heatFlow(int v, int h, int s) const { return kept.heatFlow[kept.index(v, h, s)]; }
    double seconds(int s) const { return kept.times[s - 2]; }
    bool belowStop(int v, int h, int s) const
    {
        return allBelow({field(v, h, s), nb}, rectangleShape(nh, nb), assembly->stopTemperature());
    }
};

std::unique_ptr<Outcome> runOf(const Tunnel& t)
{
    auto o = std::make_unique<Outcome>();
    for (int v = 0; v < t.antallVogner; ++v) {
        for (int h = 0; h < t.antallHOY; ++h) o->speeds.push_back(t.hastighet(v, h));
    }
    o->assembly.emplace(TunnelSpec{{t.Hoyde, t.Bredde, t.Lengde, t.starttemp, t.sluttemp, {t.over, t.siden, t.under}},
                                   nh,
                                   nb,
                                   "fitted",
                                   {t.Tetthet, o->sink},
                                   {SteppingChoice::fixed},
                                   {t.antallVogner, t.antallHOY, t.antallPro, t.bredde, t.hoyde, t.luftRHO, t.luftCP,
                                    {t.type, t.temp}, {SurfaceCoefficientKind::fixed25, 0, 0}, o->speeds.data(), t.antallHOY}});
    std::vector<double> room(o->assembly->room(1));
    Run run(o->assembly->setup(), room, o->kept);
    ShelfStepper one;
    o->frozen = run.run(one);
    return o;
}

bool ring(int i, int j)
{
    return i == 0 || i == nh - 1 || j == 0 || j == nb - 1;
}

// The recorder heard every computed step once, in order, with its length and the
// seconds that the lengths add up to.
void heardEveryStep(const Outcome& o)
{
    const int last = o.kept.finalStep;
    ASSERT_EQ(o.kept.steps.size(), static_cast<std::size_t>(last - 1));
    double sum = 0;
    for (int s = 2; s <= last; ++s) {
        EXPECT_EQ(o.kept.steps[s - 2], s);
        EXPECT_EQ(o.kept.lengths[s - 2], FixedStepTable::secondsOf(s)) << s;
        sum += FixedStepTable::secondsOf(s);
        EXPECT_EQ(o.seconds(s), sum) << s;
    }
}

// With no product the first computed step passes at once.
TEST(TunnelRun, NoProductsEndAtTheFirstStep)
{
    for (const auto [vogner, hyller] : {std::array{0, 0}, {0, 3}, {3, 0}}) {
        SCOPED_TRACE(::testing::Message() << vogner << " x " << hyller);
        Tunnel t;
        t.antallVogner = vogner;
        t.antallHOY = hyller;
        const auto o = runOf(t);
        EXPECT_TRUE(o->frozen);
        EXPECT_EQ(o->kept.finalStep, 2);
        EXPECT_EQ(o->seconds(2), 1);
        heardEveryStep(*o);
    }
}

// Three trolleys and two shelves, each with its own air speed.
class ThreeTrolleysTwoShelves : public ::testing::Test {
  protected:
    void SetUp() override
    {
        t.antallVogner = 3;
        t.antallHOY = 2;
        // Many products share the cross-section: little air each, which warms by some
        // tenths of a kelvin per trolley, so the trolleys freeze at different steps.
        t.antallPro = 200;
        o = runOf(t);
        ASSERT_TRUE(o->frozen);
        last = o->kept.finalStep;
    }

    Tunnel t;
    std::unique_ptr<Outcome> o;
    int last = 0;
};

TEST_F(ThreeTrolleysTwoShelves, TimeAndStopTest)
{
    ASSERT_GT(last, 20);
    ASSERT_LE(last, 350);
    heardEveryStep(*o);
    EXPECT_EQ(o->seconds(last), last * (last - 1) / 2);

    // The run ends at the first step at which every node of every product is below
    // the stop temperature.
    int belowBefore = 0;
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 2; ++h) {
            EXPECT_TRUE(o->belowStop(v, h, last)) << v << ',' << h;
            if (o->belowStop(v, h, last - 1)) ++belowBefore;
        }
    }
    // The trolleys meet ever warmer air: the first passed before the last one did.
    EXPECT_LT(belowBefore, 6);
    EXPECT_TRUE(o->belowStop(0, 0, last - 1));
}

// The air: trolley 0 meets the supply air; every later trolley the air of the one
// before warmed by its heat flow, which its share of the free area carries. The ring
// nodes of every computed step carry that step's air.
TEST_F(ThreeTrolleysTwoShelves, AirHandedOnAndCarriedByTheRing)
{
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(::testing::Message() << "trolley " << v << ", shelf " << h);
            const double share = t.bredde * t.hoyde / t.antallPro - t.Hoyde * t.Bredde; // m2
            const double massFlow = t.hastighet(v, h) * share * t.luftRHO;
            for (int s = 2; s <= last; ++s) {
                SCOPED_TRACE(s);
                const double air = o->airMet(v, h, s);
                ASSERT_EQ(air, v == 0 ? t.temp : o->airAfter(v - 1, h, s));
                // The products stay warmer than their air: every one of them is
                // stepped in every step and gives off heat.
                ASSERT_GT(o->heatFlow(v, h, s), 0.0);
                ASSERT_NEAR(o->airAfter(v, h, s), air + o->heatFlow(v, h, s) / (massFlow * t.luftCP), 1e-12 * air);
                for (int i = 0; i < nh; ++i) {
                    for (int j = 0; j < nb; ++j) {
                        if (ring(i, j)) {
                            ASSERT_EQ(o->at(v, h, s, i, j), air) << i << ',' << j;
                        }
                    }
                }
            }
        }
    }
    // The two shelves are separate air streams with different speeds.
    EXPECT_NE(o->airAfter(2, 0, last), o->airAfter(2, 1, last));
}

// The heat balance of each product. Its running total is the sum of step length times
// heat flow over the computed steps, to rounding. Against the enthalpy that the
// product lost over its interior cells, from the start to the final temperature, the
// total agrees only as far as the scheme conserves heat, which it does not exactly:
//  - the time span of a step is twice its length, one second more than the spacing of
//    its levels while the steps grow, and a thin product does most of its cooling in
//    those early steps;
//  - the heat flow is taken at the new level, the conduction of the scheme is the mean
//    of three levels;
//  - the enthalpy correction uses an inverse curve that is off the enthalpy curve by
//    up to 0.15 K in the freezing range and 0.43 K below it.
// Measured on this tunnel: the total lies 2.8 % to 3.0 % below the enthalpy lost, for
// all six products (a product 0.08 m high, which takes four times the steps, comes to
// 0.7 %). A tolerance of 4 % holds that with room for other machines' mathematics
// library, and still fails when the heat flow of a face loses the product length
// (a factor of two) or the bottom face takes the top face's coefficient (5 %).
TEST_F(ThreeTrolleysTwoShelves, HeatBalanceOfEveryProduct)
{
    const auto& grid = dynamic_cast<const RectangleGrid&>(o->assembly->grid());
    const PropertyModel& curves = o->assembly->stepping().properties();
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(::testing::Message() << v << ',' << h);
            double sum = 0.0;
            for (int s = 2; s <= last; ++s) sum += FixedStepTable::secondsOf(s) * o->heatFlow(v, h, s);
            const double total = o->kept.heatRemoved[o->kept.index(v, h, last)];
            EXPECT_NEAR(total, sum, 1e-12 * std::abs(sum));
            double lost = 0.0;
            const double start = curves.enthalpy(t.starttemp);
            for (int i = 1; i < nh - 1; ++i) {
                for (int j = 1; j < nb - 1; ++j) {
                    const double cell = grid.cellWidths()[j] * grid.cellHeights()[i] * t.Lengde;
                    lost += (start - curves.enthalpy(o->at(v, h, last, i, j))) * cell;
                }
            }
            EXPECT_NEAR(total, lost, 0.04 * lost);
        }
    }
}

// The supply air: constant with any mode but 1; mode 1 follows the pull-down curve
// from about 263 K and never goes below the supply air temperature.
TEST(TunnelRun, SupplyAirModes)
{
    struct Case {
        int type;
        double temp;
    };
    for (const Case c : {Case{0, 223.15}, Case{2, 223.15}, Case{1, 265.0}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.temp << " K");
        Tunnel t;
        t.type = c.type;
        t.temp = c.temp;
        // Air above 263 K: an end temperature above freezing, reached in a few steps.
        if (c.temp > 263.0) t.sluttemp = 272.15;
        const auto o = runOf(t);
        ASSERT_TRUE(o->frozen);
        for (int s = 2; s <= o->kept.finalStep; ++s) ASSERT_EQ(o->airMet(0, 0, s), c.temp) << s;
    }
}

TEST(TunnelRun, PullDownCurveDownTo250Kelvin)
{
    Tunnel t;
    t.type = 1;
    t.temp = 250.0;
    const auto o = runOf(t);
    ASSERT_TRUE(o->frozen);
    ASSERT_GT(o->kept.finalStep, 90);
    EXPECT_NEAR(o->airMet(0, 0, 2), 263.0, 0.01);
    for (int s = 3; s <= 78; ++s) ASSERT_LT(o->airMet(0, 0, s), o->airMet(0, 0, s - 1)) << s;
    EXPECT_GT(o->airMet(0, 0, 78), 250.0);
    EXPECT_LT(o->airMet(0, 0, 78), 250.2);
    for (int s = 79; s <= o->kept.finalStep; ++s) ASSERT_EQ(o->airMet(0, 0, s), 250.0) << s;
}

// Runs that cannot freeze stop after the last step of the table with the state of that
// step: 218225 s, 60 h 37 min 5 s.
void stoppedAtTheLast(const Outcome& o)
{
    EXPECT_FALSE(o.frozen);
    EXPECT_EQ(o.kept.finalStep, lastStep);
    EXPECT_EQ(o.seconds(lastStep), 218225);
}

// The pull-down curve falls only about 0.24 K per hour once its exponential has died
// away: with 210 K allowed, it is still above 231 K at the last step, and the air on
// the ring never gets below 220 K.
TEST(TunnelRun, PullDownCurveNeverReachesTheEndTemperature)
{
    Tunnel t;
    t.type = 1;
    t.temp = 210.0;
    t.sluttemp = 220.0;
    const auto o = runOf(t);
    stoppedAtTheLast(*o);
    heardEveryStep(*o);
    for (int s = 3; s < 800; ++s) ASSERT_LT(o->airMet(0, 0, s), o->airMet(0, 0, s - 1)) << s;
    // The curve 16.9 exp(-0.00046296 t) + 246.1 - 0.000066666 t at the end of the step,
    // evaluated in 30-digit decimal arithmetic.
    EXPECT_NEAR(o->airMet(0, 0, 2), 262.99211112082562, 1e-9);   // 1 s
    EXPECT_NEAR(o->airMet(0, 0, 85), 249.09867690625414, 1e-9);  // 3570 s, about an hour
    EXPECT_NEAR(o->airMet(0, 0, 350), 242.02837405000887, 1e-9); // 61075 s
    EXPECT_NEAR(o->airMet(0, 0, 799), 231.55181215, 1e-9);       // 218225 s
}

// A density of 0 gives no heat capacity: the field turns to not-a-number in the first
// step, no node ever passes the stop test, and the run ends quietly at the last step.
TEST(TunnelRun, ZeroDensityEndsQuietly)
{
    Tunnel t;
    t.Tetthet = 0.0;
    const auto o = runOf(t);
    stoppedAtTheLast(*o);
    EXPECT_EQ(o->warnings.count, 0);
    EXPECT_TRUE(std::isnan(o->at(0, 0, 2, 4, 20)));
    EXPECT_TRUE(std::isnan(o->at(0, 0, 799, 4, 20)));
}

// Supply air 3 K above the end temperature: the stop temperature is 0.1 K above the
// air, and the product never gets there. Near -15 C the inverse enthalpy curve gives
// up to 0.12 K more than it was given, and the enthalpy correction applies that again
// at every step, so the product settles some 0.5 to 0.85 K above the air.
TEST(TunnelRun, SupplyAirJustAboveTheEndTemperature)
{
    Tunnel t;
    t.Bredde = 0.48;
    t.Hoyde = 0.08;
    t.Lengde = 0.6;
    t.Tetthet = 1050.0;
    t.starttemp = 283.15;
    t.sluttemp = 255.15;
    t.temp = 258.15;
    t.over = t.siden = t.under = 0.01;
    const auto o = runOf(t);
    stoppedAtTheLast(*o);
    EXPECT_NEAR(o->assembly->stopTemperature(), 258.25, 1e-12);
    double lowest = std::numeric_limits<double>::infinity(), highest = -lowest;
    for (int i = 1; i < nh - 1; ++i) {
        for (int j = 1; j < nb - 1; ++j) {
            lowest = std::min(lowest, o->at(0, 0, 799, i, j));
            highest = std::max(highest, o->at(0, 0, 799, i, j));
            // Settled: the last hundred steps, 9.7 hours, move no node by a thousandth of a kelvin.
            ASSERT_NEAR(o->at(0, 0, 799, i, j), o->at(0, 0, 700, i, j), 1e-3);
        }
    }
    EXPECT_GT(lowest, 258.6);
    EXPECT_LT(highest, 259.05);
}

// The same tunnel gives the same bits, whatever ran before it.
TEST(TunnelRun, ReproducibleToTheLastBit)
{
    Tunnel t;
    t.antallVogner = 2;
    const auto first = runOf(t);
    Tunnel other;
    other.antallVogner = 3;
    other.antallHOY = 2;
    other.type = 1;
    other.temp = 240.0;
    other.Hoyde = 0.012;
    other.Tetthet = 990.0;
    runOf(other);
    const auto second = runOf(t);
    ASSERT_EQ(first->kept.finalStep, second->kept.finalStep);
    const auto same = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    EXPECT_TRUE(same(first->kept.fields, second->kept.fields));
    EXPECT_TRUE(same(first->kept.heatFlow, second->kept.heatFlow));
    EXPECT_TRUE(same(first->kept.heatRemoved, second->kept.heatRemoved));
    EXPECT_TRUE(same(first->kept.airMet, second->kept.airMet));
    EXPECT_TRUE(same(first->kept.airAfter, second->kept.airAfter));
    EXPECT_EQ(first->kept.times, second->kept.times);
}

} // namespace
} // namespace tovrik
