// One step of the temperature field solver, checked against the equation of the scheme
// and against what the scheme must keep: bounds, symmetry and the data it may touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "grid.h"
#include "properties.h"
#include "schedule.h"
#include "scheme.h"
#include "tunnel.h"

namespace {

using namespace tovrik;

constexpr int nh = 10;
constexpr int nb = 50;
constexpr int steps = FixedStepTable::steps;
constexpr double null = 273.15; // K at 0 C

bool ring(int i, int j)
{
    return i == 0 || i == nh - 1 || j == 0 || j == nb - 1;
}

bool hjorne(int i, int j)
{
    return (i == 0 || i == nh - 1) && (j == 0 || j == nb - 1);
}

const WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};

// A product of 0.08 m x 0.48 m (cells of 0.01 m) on the run's grid with the fitted
// curves, its field at every step of the fixed table in one block, and the tables of
// one product step.
class Solver : public ::testing::Test {
  protected:
    Solver()
        : grid(0.08, 0.48, nh, nb), curves(1050.0, nullptr, quiet), fields(std::size_t(steps) * nh * nb, 0.0),
          room(stepTablesSize(rectangleShape(nh, nb)) + stepScratchSize(rectangleShape(nh, nb))),
          t(carveStepTables(room.data(), rectangleShape(nh, nb))),
          scratch(carveStepScratch(room.data() + stepTablesSize(rectangleShape(nh, nb)), rectangleShape(nh, nb))),
          context{grid.tables(), curves, {0.01, 0.02, 0.03}, 0.6}
    {
    }

    FieldRef felt(int steg) { return {fields.data() + std::size_t(steg) * nh * nb, nb}; }

    void fyll(int steg, const std::function<double(int, int)>& T)
    {
        for (int i = 0; i < nh; ++i) {
            for (int j = 0; j < nb; ++j) felt(steg)(i, j) = T(i, j);
        }
    }

    // The product step up to the solver: surface coefficient, conductances from the
    // previous step, the air on the ring of the new step; then the solver.
    void steg(int s, double luft)
    {
        *t.h = surfaceCoefficient({SurfaceCoefficientKind::fixed25, 0, 0}, 0.0, luft, 0.0, 0.6);
        links(s - 1);
        setRing(felt(s), grid.tables(), luft);
        solve(s);
    }
    void links(int s) { conductanceTables(context, felt(s), t, scratch); }
    void solve(int s) { fieldStep(context, felt(s - 2), felt(s - 1), felt(s), FixedStepTable::secondsOf(s), t, scratch); }

    RectangleGrid grid;
    FittedCurves curves;
    std::vector<double> fields;
    std::vector<double> room;
    StepTables t;
    StepScratch scratch;
    StepContext context;
};

// A field that varies smoothly over the product, mirror-symmetric about its middle
// column; `a` sets how far it lies below `T`.
double speilet(int i, int j, double T, double a)
{
    const int fraKant = std::min(j, nb - 1 - j);
    return T - a * (1.0 + 0.3 * i) / (1.0 + 0.2 * fraKant);
}

// The scheme in one equation, with X after the row sweep and Y after the column sweep:
//   C (Y - T0) / (2 dt) = (Fx(X) + Fx(T1) + Fx(T0)) / (3 dx^2) + (Fy(Y) + Fy(T1) + Fy(T0)) / (3 dy^2),
// and the row sweep alone, which takes the column direction at T1 and twice at T0:
//   C (X - T0) / (2 dt) = (Fx(X) + Fx(T1) + Fx(T0)) / (3 dx^2) + (Fy(T1) + 2 Fy(T0)) / (3 dy^2).
// The sweeps' fields take the ring of the new step. Checked on levels that lie partly
// above and partly below freezing, early (where the span 2 dt is not the spacing of the
// levels) and late.
class SchemeEquation : public Solver, public ::testing::WithParamInterface<int> {};

TEST_P(SchemeEquation, SweepsSolveIt)
{
    const int s = GetParam();
    fyll(s - 2, [](int i, int j) { return null + 4.0 - 0.9 * i - 0.37 * ((j * 7) % 11); });
    fyll(s - 1, [](int i, int j) { return null - 3.0 - 1.1 * i - 0.41 * ((j * 5) % 13); });
    steg(s, null - 35.0);

    const FieldRef kX = t.kX;
    const FieldRef kY = t.kY;
    const FieldRef T0 = felt(s - 2);
    const FieldRef T1 = felt(s - 1);
    const FieldRef T2 = felt(s);
    std::vector<double> xRoom(nh * nb), yRoom(nh * nb);
    const FieldRef X{xRoom.data(), nb}, Y{yRoom.data(), nb};
    for (int i = 0; i < nh; ++i) {
        for (int j = 0; j < nb; ++j) {
            X(i, j) = ring(i, j) ? T2(i, j) : t.afterRows(i, j);
            Y(i, j) = ring(i, j) ? T2(i, j) : t.afterColumns(i, j);
        }
    }
    const auto Fx = [&](FieldRef L, int i, int j) {
        return kX(i, j) * (L(i, j + 1) - L(i, j)) - kX(i, j - 1) * (L(i, j) - L(i, j - 1));
    };
    const auto Fy = [&](FieldRef L, int i, int j) {
        return kY(i, j) * (L(i + 1, j) - L(i, j)) - kY(i - 1, j) * (L(i, j) - L(i - 1, j));
    };
    const double dt = FixedStepTable::secondsOf(s);
    for (int i = 1; i < nh - 1; ++i) {
        for (int j = 1; j < nb - 1; ++j) {
            SCOPED_TRACE(::testing::Message() << "node " << i << ',' << j);
            const double C = curves.heatCapacity(T1(i, j));
            ASSERT_EQ(t.C(i, j), C);
            const double dx2 = 3 * grid.cellWidths()[j] * grid.cellWidths()[j];
            const double dy2 = 3 * grid.cellHeights()[i] * grid.cellHeights()[i];
            const double radX = (Fx(X, i, j) + Fx(T1, i, j) + Fx(T0, i, j)) / dx2;
            const double helY = (Fy(Y, i, j) + Fy(T1, i, j) + Fy(T0, i, j)) / dy2;
            const double radY = (Fy(T1, i, j) + 2 * Fy(T0, i, j)) / dy2;
            // Residuals in kelvin. The temperatures carry rounding of about 1e-13 K, which
            // the equation multiplies by up to its diagonal, 1 + 2 dt / C times the
            // conductances over the squared cell sizes; 1e-10 K of that is still far
            // below what a wrong coefficient or step length makes of a step.
            const double tidC = 2 * dt / C;
            const double diagonal =
                1 + tidC * ((kX(i, j) + kX(i, j - 1)) / dx2 + (kY(i, j) + kY(i - 1, j)) / dy2);
            EXPECT_NEAR(Y(i, j) - T0(i, j), tidC * (radX + helY), 1e-10 * diagonal);
            EXPECT_NEAR(X(i, j) - T0(i, j), tidC * (radX + radY), 1e-10 * diagonal);
            // The enthalpy correction of the node: the heat of the two steps at the
            // middle-level heat capacity, added to the enthalpy of T0.
            const double H = curves.enthalpy(T0(i, j)) + C * (Y(i, j) - T0(i, j));
            EXPECT_DOUBLE_EQ(T2(i, j), curves.temperature(H));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, SchemeEquation, ::testing::Values(2, 3, 120, 400),
                         [](const auto& instance) { return "Step" + std::to_string(instance.param); });

// One temperature everywhere: the sweeps keep it, and the stored value is the inverse
// enthalpy curve applied to the enthalpy curve. Above freezing that gives the
// temperature back; at -15 C it comes back about 0.117 K warmer.
TEST_F(Solver, UniformFieldStaysUniform)
{
    struct Fall {
        double Ta, korrigert, tol;
    };
    for (const Fall f : {Fall{null + 10.0, null + 10.0, 1e-9}, Fall{null - 15.0, null - 15.0 + 0.117, 0.001}}) {
        SCOPED_TRACE(f.Ta);
        fyll(4, [&](int, int) { return f.Ta; });
        fyll(5, [&](int, int) { return f.Ta; });
        steg(6, f.Ta);
        for (int i = 1; i < nh - 1; ++i) {
            for (int j = 1; j < nb - 1; ++j) {
                ASSERT_NEAR(t.afterRows(i, j), f.Ta, 1e-9) << i << ',' << j;
                ASSERT_NEAR(t.afterColumns(i, j), f.Ta, 1e-9) << i << ',' << j;
                ASSERT_NEAR(felt(6)(i, j), curves.temperature(curves.enthalpy(f.Ta)), 1e-9);
                ASSERT_NEAR(felt(6)(i, j), f.korrigert, f.tol) << i << ',' << j;
            }
        }
    }
}

// A warm product in cold air: no value of either sweep leaves the range between the
// air and the product's temperature, and the coldest node of the column sweep is one
// of the four next to a corner, where the product loses heat over two faces.
TEST_F(Solver, ColdAirBoundsTheSweeps)
{
    const double Tp = null + 10.0;
    const double Ta = null - 40.0;
    // Far from the ring the sweeps give Tp to within the rounding of the elimination.
    const double rundet = 1e-9; // K
    for (const int s : {2, 50, 351}) {
        SCOPED_TRACE(s);
        fyll(s - 2, [&](int, int) { return Tp; });
        fyll(s - 1, [&](int, int) { return Tp; });
        steg(s, Ta);
        double kaldest = Tp;
        int iMin = -1, jMin = -1;
        for (int i = 1; i < nh - 1; ++i) {
            for (int j = 1; j < nb - 1; ++j) {
                const double X = t.afterRows(i, j);
                const double Y = t.afterColumns(i, j);
                ASSERT_GE(X, Ta - rundet) << i << ',' << j;
                ASSERT_LE(X, Tp + rundet) << i << ',' << j;
                ASSERT_GE(Y, Ta - rundet) << i << ',' << j;
                ASSERT_LE(Y, Tp + rundet) << i << ',' << j;
                if (Y < kaldest) {
                    kaldest = Y;
                    iMin = i;
                    jMin = j;
                }
            }
        }
        EXPECT_LT(kaldest, Tp);
        EXPECT_TRUE((iMin == 1 || iMin == nh - 2) && (jMin == 1 || jMin == nb - 2))
            << "coldest at " << iMin << ',' << jMin;
    }
}

// Mirror-symmetric levels, ring and conductances give a mirror-symmetric new field.
TEST_F(Solver, KeepsMirrorSymmetry)
{
    fyll(98, [](int i, int j) { return speilet(i, j, null + 2.0, 3.0); });
    fyll(99, [](int i, int j) { return speilet(i, j, null - 1.0, 6.0); });
    steg(100, null - 30.0);
    for (int i = 1; i < nh - 1; ++i) {
        for (int j = 1; j < nb / 2; ++j) {
            const int speil = nb - 1 - j;
            ASSERT_NEAR(t.afterRows(i, j), t.afterRows(i, speil), 1e-9) << i << ',' << j;
            ASSERT_NEAR(t.afterColumns(i, j), t.afterColumns(i, speil), 1e-9) << i << ',' << j;
            ASSERT_NEAR(felt(100)(i, j), felt(100)(i, speil), 1e-9) << i << ',' << j;
        }
    }
    // The field is not trivially flat: the sweeps did move it.
    EXPECT_GT(std::abs(felt(100)(1, 1) - felt(100)(4, 24)), 0.1);
}

// The solver writes the interior of the new step and nothing else of the fields: not
// its two previous levels, not the ring of the new step, not another step.
TEST_F(Solver, TouchesOnlyTheInteriorOfTheNewStep)
{
    fyll(10, [](int i, int j) { return speilet(i, j, null + 5.0, 2.0); });
    fyll(11, [](int i, int j) { return speilet(i, j, null + 3.0, 4.0); });
    fyll(13, [](int, int) { return null + 77.0; });
    fyll(9, [](int, int) { return null + 50.0; });
    *t.h = 25.0;
    links(11);
    setRing(felt(12), grid.tables(), null - 30.0);
    const std::vector<double> before = fields;
    solve(12);

    for (int i = 1; i < nh - 1; ++i) {
        for (int j = 1; j < nb - 1; ++j) {
            const std::size_t k = std::size_t(12) * nh * nb + i * nb + j;
            ASSERT_TRUE(std::isfinite(fields[k])) << i << ',' << j;
            ASSERT_NE(fields[k], before[k]) << i << ',' << j;
            fields[k] = before[k];
        }
    }
    EXPECT_EQ(std::memcmp(fields.data(), before.data(), fields.size() * sizeof(double)), 0);
}

// The corner nodes belong to no link that the solver uses: not a number in the corners
// of all three levels changes no bit of the result.
TEST_F(Solver, CornersDoNotMatter)
{
    struct Losning {
        double regnHor[nh][nb], regnVert[nh][nb], T2[nh][nb], testfelt[nh][nb];
    };
    const auto losning = [this](double hjornet) {
        fyll(20, [&](int i, int j) { return hjorne(i, j) ? hjornet : speilet(i, j, null + 1.0, 3.0 + 0.1 * j); });
        fyll(21, [&](int i, int j) { return hjorne(i, j) ? hjornet : speilet(i, j, null - 2.0, 5.0 + 0.1 * i); });
        // The ring of the new step with its corners changed too.
        *t.h = 25.0;
        links(21);
        setRing(felt(22), grid.tables(), null - 30.0);
        for (const int i : {0, nh - 1}) {
            for (const int j : {0, nb - 1}) felt(22)(i, j) = hjornet;
        }
        solve(22);
        Losning l;
        for (int i = 0; i < nh; ++i) {
            for (int j = 0; j < nb; ++j) {
                l.regnHor[i][j] = t.afterRows(i, j);
                l.regnVert[i][j] = t.afterColumns(i, j);
                l.testfelt[i][j] = t.surface(i, j);
                l.T2[i][j] = hjorne(i, j) ? 0.0 : felt(22)(i, j);
            }
        }
        return l;
    };
    const Losning vanlig = losning(null - 30.0);
    const Losning nan = losning(std::numeric_limits<double>::quiet_NaN());
    for (int i = 1; i < nh - 1; ++i) {
        for (int j = 1; j < nb - 1; ++j) ASSERT_TRUE(std::isfinite(nan.T2[i][j])) << i << ',' << j;
    }
    EXPECT_EQ(std::memcmp(&vanlig, &nan, sizeof(Losning)), 0);
}

// testfelt holds the new field with each ring node at the temperature of the interior
// node next to it and each corner at that of the interior node diagonal to it.
TEST_F(Solver, SurfaceFieldTakesTheOutermostProductNodes)
{
    for (int i = 0; i < nh; ++i) {
        for (int j = 0; j < nb; ++j) t.surface(i, j) = -1.0;
    }
    fyll(30, [](int i, int j) { return speilet(i, j, null + 1.0, 3.0) + 0.01 * j; });
    fyll(31, [](int i, int j) { return speilet(i, j, null - 2.0, 5.0) + 0.02 * j; });
    steg(32, null - 30.0);
    const auto T2 = [this](int i, int j) { return felt(32)(i, j); };
    const auto tf = [this](int i, int j) { return t.surface(i, j); };
    for (int i = 1; i < nh - 1; ++i) {
        for (int j = 1; j < nb - 1; ++j) ASSERT_EQ(tf(i, j), T2(i, j)) << i << ',' << j;
    }
    for (int j = 1; j < nb - 1; ++j) {
        EXPECT_EQ(tf(0, j), T2(1, j)) << j;
        EXPECT_EQ(tf(nh - 1, j), T2(nh - 2, j)) << j;
    }
    for (int i = 1; i < nh - 1; ++i) {
        EXPECT_EQ(tf(i, 0), T2(i, 1)) << i;
        EXPECT_EQ(tf(i, nb - 1), T2(i, nb - 2)) << i;
    }
    EXPECT_EQ(tf(0, 0), T2(1, 1));
    EXPECT_EQ(tf(0, nb - 1), T2(1, nb - 2));
    EXPECT_EQ(tf(nh - 1, 0), T2(nh - 2, 1));
    EXPECT_EQ(tf(nh - 1, nb - 1), T2(nh - 2, nb - 2));
    // The field is asymmetric, so that a corner taken from the wrong side shows.
    EXPECT_NE(tf(0, 0), tf(0, nb - 1));
    // The ring of the temperature table keeps the air.
    for (int j = 0; j < nb; ++j) EXPECT_EQ(T2(0, j), null - 30.0) << j;
}

} // namespace
