// Balances that every run must keep, checked over many small random tunnels: the ring
// carries the air, the air warms by exactly the heat that the product gives off, the
// running heat total and the clock are the sums of their steps, and a valid tunnel
// gives no NaN anywhere.
//
// Each tunnel comes from its own seed (the base seed plus its number), drawn from the
// raw output of std::mt19937_64 (whose sequence the standard fixes) and scaled here, so
// the tunnels are the same with every standard library. A failure names the seed and
// the tunnel's parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "assembly.h"
#include "keep_all.h"
#include "run.h"
#include "schedule.h"

namespace {

constexpr std::uint64_t baseSeed = 0x7f3a'91c4'2b6d'0e15;
constexpr int tunnelCount = 40;
constexpr int maxTrolleys = 3;
constexpr int maxShelves = 3;

class Draw {
  public:
    explicit Draw(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [lo, hi): the top 53 bits of one output as a fraction.
    double uniform(double lo, double hi)
    {
        const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
        return lo + (hi - lo) * u;
    }

    // Uniform over lo..hi; the modulo bias is far below anything that matters here.
    int integer(int lo, int hi)
    {
        return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo + 1));
    }

  private:
    std::mt19937_64 engine_;
};

struct Tunnel {
    std::uint64_t seed;
    int trolleys, shelves, sideBySide, supplyMode;
    double width, height, supplyAir, airDensity, airHeat;
    double productWidth, productHeight, productLength, density, start, end;
    double top, side, bottom;
    double speed[maxTrolleys][maxShelves];
};

// Plausible tunnels that mostly freeze within a few hundred steps: thin products and
// cold air, so that the whole set stays quick in the sanitizer build. Both supply-air
// modes; the air area per product stays positive.
Tunnel randomTunnel(std::uint64_t seed)
{
    Draw d(seed);
    Tunnel t{};
    t.seed = seed;
    t.trolleys = d.integer(0, maxTrolleys);
    t.shelves = d.integer(0, maxShelves);
    t.sideBySide = d.integer(1, 20);
    t.supplyMode = d.integer(0, 1);
    t.width = d.uniform(1.0, 3.0);
    t.height = d.uniform(1.5, 3.0);
    t.supplyAir = d.uniform(225.0, 240.0);
    t.airDensity = d.uniform(1.3, 1.5);
    t.airHeat = d.uniform(1000.0, 1010.0);
    t.productWidth = d.uniform(0.2, 0.6);
    t.productHeight = d.uniform(0.015, 0.045);
    t.productLength = d.uniform(0.3, 0.8);
    t.density = d.uniform(900.0, 1100.0);
    t.start = d.uniform(273.0, 293.0);
    t.end = d.uniform(250.0, 258.0);
    t.top = d.uniform(0.0, 0.05);
    t.side = d.uniform(0.0, 0.05);
    t.bottom = d.uniform(0.0, 0.05);
    for (auto& row : t.speed) {
        for (double& v : row) v = d.uniform(1.0, 6.0);
    }
    return t;
}

std::string describe(const Tunnel& t)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "seed 0x%016llx: G=%d O=%d N=%d C=%d A=%.17g B=%.17g D=%.17g E=%.17g F=%.17g "
                  "H=%.17g I=%.17g J=%.17g K=%.17g L=%.17g M=%.17g P=%.17g Q=%.17g R=%.17g, speeds",
                  static_cast<unsigned long long>(t.seed), t.trolleys, t.shelves, t.sideBySide,
                  t.supplyMode, t.width, t.height, t.supplyAir, t.airDensity, t.airHeat,
                  t.productWidth, t.productHeight, t.productLength, t.density, t.start, t.end,
                  t.top, t.side, t.bottom);
    std::string description = text;
    for (const auto& row : t.speed) {
        for (const double v : row) {
            std::snprintf(text, sizeof text, " %.17g", v);
            description += text;
        }
    }
    return description;
}

constexpr int rows = 10;
constexpr int columns = 50;

const tovrik::WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};

// The tunnel on the grid, curves and step table of the C interface's configuration.
tovrik::TunnelSpec specOf(const Tunnel& t)
{
    return {{t.productHeight, t.productWidth, t.productLength, t.start, t.end, {t.top, t.side, t.bottom}},
            rows,
            columns,
            "fitted",
            {t.density, quiet},
            {tovrik::SteppingChoice::fixed},
            {t.trolleys, t.shelves, t.sideBySide, t.width, t.height, t.airDensity, t.airHeat,
             {t.supplyMode, t.supplyAir}, {tovrik::SurfaceCoefficientKind::fixed25, 0, 0}, &t.speed[0][0], maxShelves}};
}

// Length of computed step k (from 2 on), s: k - 1 up to step 350, then 350.
int stepLength(int k)
{
    return k <= 350 ? k - 1 : 350;
}

// Air mass flow past one product, kg/s: its share of the free area of the cross-section.
double massFlow(const Tunnel& t, int vogn, int hylle)
{
    const double freeArea = t.width * t.height - t.sideBySide * t.productWidth * t.productHeight;
    return t.speed[vogn][hylle] * freeArea / t.sideBySide * t.airDensity;
}

// Runs one tunnel and checks its balances over every product and computed step.
void runAndCheck(const Tunnel& t)
{
    tovrik::TunnelAssembly assembly(specOf(t));
    EXPECT_FALSE(std::isnan(assembly.heatToStop()));
    std::vector<double> room(assembly.room(1));
    tovrik::KeepAll kept;
    tovrik::Run run(assembly.setup(), room, kept);
    tovrik::ShelfStepper one;
    const bool frozen = run.run(one);
    const int last = kept.finalStep;
    ASSERT_GE(last, 2);
    ASSERT_LE(last, tovrik::FixedStepTable::steps - 1);
    if (!frozen) {
        EXPECT_EQ(last, tovrik::FixedStepTable::steps - 1);
    }

    ASSERT_EQ(kept.steps.size(), std::size_t(last - 1));
    std::int32_t seconds = 0;
    for (int s = 2; s <= last; ++s) {
        seconds += stepLength(s);
        ASSERT_EQ(kept.steps[s - 2], s);
        ASSERT_EQ(kept.times[s - 2], seconds) << "clock at step " << s;
        ASSERT_EQ(kept.lengths[s - 2], stepLength(s)) << "length of step " << s;
    }

    for (int v = 0; v < t.trolleys; ++v) {
        for (int h = 0; h < t.shelves; ++h) {
            SCOPED_TRACE("trolley " + std::to_string(v) + ", shelf " + std::to_string(h));
            double total = 0.0;
            double magnitude = 0.0;
            for (int s = 2; s <= last; ++s) {
                const std::size_t k = kept.index(v, h, s);
                const double air = kept.airMet[k];
                const double after = kept.airAfter[k];
                const double heat = kept.heatFlow[k];
                ASSERT_FALSE(std::isnan(air) || std::isnan(after) || std::isnan(heat)) << "step " << s;
                if (v > 0) {
                    ASSERT_EQ(air, kept.airAfter[kept.index(v - 1, h, s)]) << "air from the trolley before, step " << s;
                }

                const double* field = kept.field(v, h, s);
                for (int i = 0; i < rows; ++i) {
                    for (int j = 0; j < columns; ++j) {
                        const double node = field[i * columns + j];
                        ASSERT_FALSE(std::isnan(node)) << "step " << s << " node " << i << "," << j;
                        const bool ring = i == 0 || j == 0 || i == rows - 1 || j == columns - 1;
                        if (ring) {
                            ASSERT_EQ(node, air) << "ring at step " << s << " node " << i << "," << j;
                        }
                    }
                }

                const double rise = heat / (massFlow(t, v, h) * t.airHeat);
                ASSERT_NEAR(after, air + rise, 1e-10) << "air after the trolley, step " << s;

                const double term = stepLength(s) * heat;
                total += term;
                magnitude += std::fabs(term);
                ASSERT_NEAR(kept.heatRemoved[k], total, 1e-12 * magnitude) << "running total, step " << s;
            }
        }
    }
}

TEST(RandomTunnels, KeepTheirBalances)
{
    for (int k = 0; k < tunnelCount; ++k) {
        const Tunnel t = randomTunnel(baseSeed + static_cast<std::uint64_t>(k));
        SCOPED_TRACE(describe(t));
        runAndCheck(t);
    }
}

} // namespace
