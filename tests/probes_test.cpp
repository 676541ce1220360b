// Probes of a scenario's run: their series against the fields of the run, and the
// quality figures read from them against a hand calculation.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "grid.h"
#include "scenario/quality.h"
#include "scenario/run.h"

namespace {

using tovrik::scenario::BatchResults;
using tovrik::scenario::FieldChoice;
using tovrik::scenario::Probe;
using tovrik::scenario::ProbeSeries;
using tovrik::scenario::RunControl;
using tovrik::scenario::Scenario;

// A thin slab, 2 cm thick and 40 cm wide, on one trolley of two shelves in cold air:
// its centre lies 1 cm below the top and bottom faces.
Scenario slab()
{
    Scenario s;
    s.tunnel.temp = 233.15;
    s.produkt.Hoyde = 0.02;
    s.produkt.Bredde = 0.4;
    s.produkt.antallVogner = 1;
    s.produkt.antallHOY = 2;
    s.produkt.antallPro = 2;
    return s;
}

// A probe of trolley 0, shelf `hylle` at place `sted`.
Probe placed(int hylle, const char* sted)
{
    Probe p;
    p.vogn = 0;
    p.hylle = hylle;
    p.sted = sted;
    return p;
}

const BatchResults& batchOf(const tovrik::scenario::RunResults& r)
{
    return std::get<BatchResults>(r.operation);
}

// A probe at a node reads that node's temperature at every step, bit for bit; the
// centre of an even grid, midway between four nodes, is their mean.
TEST(Probes, AtANodeTheNodesSeriesAndAtTheCentreTheMeanOfFour)
{
    Scenario s = slab();
    const tovrik::RectangleGrid grid(s.produkt.Hoyde, s.produkt.Bredde, s.beregning.rader, s.beregning.kolonner);
    const int row = 3, column = 7;
    Probe atNode = placed(1, "");
    atNode.navn = "node";
    atNode.dybde = grid.y(row);
    atNode.tvers = grid.x(column);
    s.maalepunkt = {atNode, placed(1, "centre")};
    RunControl control;
    control.fields.products = FieldChoice::Products::all;
    control.fields.everyStep = true;
    const auto results = tovrik::scenario::runScenario(s, control);
    const BatchResults& b = batchOf(results);
    ASSERT_EQ(b.probes.size(), 2U);
    const ProbeSeries& node = b.probes[0];
    const ProbeSeries& centre = b.probes[1];
    ASSERT_EQ(node.temperature.size(), b.series.steps());
    const int columns = s.beregning.kolonner;
    const int mid = s.beregning.rader / 2, across = columns / 2;
    for (std::size_t k = 0; k < b.fields.steps.size(); ++k) {
        const double* field = &b.fields.temperatures[b.fields.at(1, k)];
        const int steg = b.fields.steps[k];
        EXPECT_EQ(node.temperature[steg], field[row * columns + column]) << steg;
        const double mean = (field[(mid - 1) * columns + across - 1] + field[(mid - 1) * columns + across] +
                             field[mid * columns + across - 1] + field[mid * columns + across]) / 4;
        EXPECT_NEAR(centre.temperature[steg], mean, 1e-12) << steg; // K: rounding in four weights of 0.25
    }
}

// The time a series reaches a temperature, between the ends of the steps around it.
TEST(Probes, TimeReachingATemperatureBetweenSteps)
{
    const std::vector<std::int32_t> seconds = {0, 0, 10, 30, 60};
    const std::vector<double> values = {280, 280, 276, 270, 262};
    EXPECT_EQ(tovrik::scenario::timeReaching(seconds, values, 276), 10.0);
    EXPECT_EQ(tovrik::scenario::timeReaching(seconds, values, 273), 20.0); // halfway from 276 to 270
    EXPECT_EQ(tovrik::scenario::timeReaching(seconds, values, 281), 0.0);  // from the start
    EXPECT_EQ(tovrik::scenario::timeReaching(seconds, values, 262), 60.0);
    EXPECT_EQ(tovrik::scenario::timeReaching(seconds, values, 261.9), std::nullopt);
}

// The time the series of `probe` first reached `target` K, read step by step here.
std::optional<double> readOff(const std::vector<std::int32_t>& seconds, const ProbeSeries& probe, double target)
{
    for (std::size_t k = 1; k < probe.temperature.size(); ++k) {
        const double before = probe.temperature[k - 1];
        const double after = probe.temperature[k];
        if (before > target && after <= target) {
            return seconds[k - 1] + (seconds[k] - seconds[k - 1]) * (before - target) / (before - after);
        }
    }
    return std::nullopt;
}

// On the slab the IIR freezing rate is 1 cm over the hours from the surface at 0 °C to
// the centre 10 K below the initial freezing point (-2.2 °C for the default curves),
// both read off the probes at the centre and at the middle of the top face.
TEST(Probes, FreezingRateOfASlabByHand)
{
    Scenario s = slab();
    s.maalepunkt = {placed(0, "centre"), placed(0, "surface")};
    const auto results = tovrik::scenario::runScenario(s, {});
    const BatchResults& b = batchOf(results);
    ASSERT_TRUE(b.summary.quality);
    const double freezingPoint = results.summary.product.freezingPoint;
    EXPECT_NEAR(freezingPoint, 273.15 - 2.2, 1e-9);
    const std::optional<double> surfaceAtZero = readOff(b.series.seconds, b.probes[1], 273.15);
    const std::optional<double> centreCold = readOff(b.series.seconds, b.probes[0], freezingPoint - 10);
    ASSERT_TRUE(surfaceAtZero && centreCold);
    const double rate = 1.0 / ((*centreCold - *surfaceAtZero) / 3600); // cm/h
    const auto& q = b.summary.quality->products[0];
    EXPECT_EQ(b.summary.quality->centreDepth, 0.01);
    ASSERT_TRUE(q.freezingRate);
    EXPECT_NEAR(*q.freezingRate, rate, 1e-9 * rate);
    const std::optional<double> zoneTop = readOff(b.series.seconds, b.probes[0], 272.15);
    const std::optional<double> zoneBottom = readOff(b.series.seconds, b.probes[0], 268.15);
    ASSERT_TRUE(zoneTop && zoneBottom && q.zoneTime && q.centreMinus18);
    EXPECT_NEAR(*q.zoneTime, *zoneBottom - *zoneTop, 1e-6);
    EXPECT_EQ(q.centreMinus18, b.probes[0].reachedMinus18);
    EXPECT_NEAR(*q.centreMinus18, *readOff(b.series.seconds, b.probes[0], 255.15), 1e-6);
    // Both shelves meet the same air and freeze alike; the worst is one of them.
    ASSERT_TRUE(b.summary.quality->slowestRate.value);
    EXPECT_EQ(b.summary.quality->products.size(), 2U);
    EXPECT_LE(*b.summary.quality->slowestRate.value, *q.freezingRate);
}

// Without probes a run records none, and gives no quality figures.
TEST(Probes, NoneWithoutProbes)
{
    const auto results = tovrik::scenario::runScenario(slab(), {});
    EXPECT_TRUE(batchOf(results).probes.empty());
    EXPECT_FALSE(batchOf(results).summary.quality);
}

} // namespace
