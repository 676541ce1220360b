// The surface heat-transfer coefficient as a choice: the fixed 25 W/(m2 K) of a model at
// load, a fixed value of the user's, and the forced-convection correlation of the air
// speed and temperature; the choices a tunnel cannot use; and what the correlation does
// to a product's freezing time, on the core's run.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "assembly.h"
#include "frysluft.h"
#include "keep_all.h"
#include "run.h"
#include "testtunnel.h"
#include "tunnel.h"

namespace {

using tovrik::SurfaceCoefficientRule;
using tovrik::SurfaceCoefficientKind;
namespace luft = tovrik::luft;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The correlation worked by hand from tabulated air (Incropera et al., Fundamentals of
// Heat and Mass Transfer, table A.4, dry air at 1 atm): mu, k and Pr read off the table
// (linearly between 200 K and 250 K for -35 C), then Re = rho V L / mu,
// Nu = 0.037 Re^0.8 Pr^(1/3), h = Nu k / L.
struct HandRegnet {
    const char* navn;
    double V, T, rho, L;
    double mu, k, Pr; // from the table
    double h() const { return 0.037 * std::pow(rho * V * L / mu, 0.8) * std::cbrt(Pr) * k / L; }
};

TEST(Korrelasjon, AgreesWithAHandCalculationFromTabulatedAir)
{
    const double andel = (238.15 - 200.0) / 50.0;
    const HandRegnet tilfeller[] = {
        {"4 m/s, -35 C, 0.6 m", 4.0, 238.15, 1.45, 0.6, 132.5e-7 + andel * (159.6e-7 - 132.5e-7),
         18.1e-3 + andel * (22.3e-3 - 18.1e-3), 0.737 + andel * (0.720 - 0.737)},
        {"2 m/s, 250 K, 0.4 m", 2.0, 250.0, 1.41, 0.4, 159.6e-7, 22.3e-3, 0.720},
        {"8 m/s, 300 K, 1.0 m", 8.0, 300.0, 1.16, 1.0, 184.6e-7, 26.3e-3, 0.707},
    };
    for (const HandRegnet& t : tilfeller) {
        // The table's properties and the fits differ by up to 1.5 %.
        EXPECT_NEAR(luft::varmeovergangstall(t.V, t.T, t.rho, t.L), t.h(), 0.02 * t.h()) << t.navn;
    }
    // The figure the documentation states.
    EXPECT_NEAR(luft::varmeovergangstall(4.0, 238.15, 1.45, 0.6), 22.6, 0.05);
}

// Re^0.8 / L: doubling the speed or the density multiplies h by 2^0.8, doubling the
// length by 2^-0.2, to the rounding of the model's own powers.
TEST(Korrelasjon, ScalesAsItsPowersSay)
{
    const double h = luft::varmeovergangstall(3.0, 245.0, 1.45, 0.5);
    EXPECT_NEAR(luft::varmeovergangstall(6.0, 245.0, 1.45, 0.5) / h, std::pow(2.0, 0.8), 1e-14);
    EXPECT_NEAR(luft::varmeovergangstall(3.0, 245.0, 2.9, 0.5) / h, std::pow(2.0, 0.8), 1e-14);
    EXPECT_NEAR(luft::varmeovergangstall(3.0, 245.0, 1.45, 1.0) / h, std::pow(2.0, -0.2), 1e-14);
}

TEST(Korrelasjon, HoldsWithinItsReynoldsAndTemperatureRange)
{
    // Re = 1e5 at 238.15 K along 0.6 m of air at 1.45 kg/m3 needs 1.767 m/s.
    const struct {
        double V, T, L;
        bool gjelder;
    } tilfeller[] = {
        {4.0, 238.15, 0.6, true},   {1.8, 238.15, 0.6, true},  {1.7, 238.15, 0.6, false},
        {0.5, 238.15, 0.6, false},  {0.0, 238.15, 0.6, false}, {-4.0, 238.15, 0.6, false},
        {300.0, 238.15, 0.6, false}, {4.0, 165.0, 0.6, false},  {4.0, 405.0, 2.0, false},
        {nan, 238.15, 0.6, false},  {4.0, nan, 0.6, false},    {4.0, 238.15, nan, false},
        {inf, 238.15, 0.6, false},
    };
    for (const auto& t : tilfeller) {
        EXPECT_EQ(luft::korrelasjonGjelder(t.V, t.T, 1.45, t.L), t.gjelder) << t.V << " m/s, " << t.T << " K";
    }
}

TEST(Varmeovergangstall, FollowsTheChoice)
{
    EXPECT_EQ(tovrik::surfaceCoefficient(SurfaceCoefficientRule{}, 4.0, 238.15, 1.45, 0.6), 25.0) << "the choice at load";
    const SurfaceCoefficientRule fixed{SurfaceCoefficientKind::fixedValue, 40.0, 0.0};
    EXPECT_EQ(tovrik::surfaceCoefficient(fixed, 4.0, 238.15, 1.45, 0.6), 40.0);
    EXPECT_EQ(tovrik::surfaceCoefficient(fixed, 1.0, 260.0, 1.45, 0.6), 40.0);
    const SurfaceCoefficientRule correlation{SurfaceCoefficientKind::correlation, 0.0, 1.25};
    EXPECT_EQ(tovrik::surfaceCoefficient(correlation, 4.0, 238.15, 1.45, 0.6),
              1.25 * luft::varmeovergangstall(4.0, 238.15, 1.45, 0.6));
}

tovrik::test::Tunnel plate()
{
    tovrik::test::Tunnel t;
    t.Bredde = 0.4;
    t.Hoyde = 0.05;
    t.Lengde = 0.6;
    t.temp = 238.15;
    t.antallVogner = 2;
    t.antallHOY = 1;
    return t;
}

const tovrik::WarningSink quiet{nullptr, nullptr};

// The tunnel of `t` with every product in air of `speed` m/s and the surface
// coefficient of `surface`, as the core sees it; `speeds` must outlive it.
tovrik::TunnelLayout layoutOf(const tovrik::test::Tunnel& t, const SurfaceCoefficientRule& surface, const std::vector<double>& speeds)
{
    return {t.antallVogner, t.antallHOY, t.antallPro, t.bredde, t.hoyde, t.luftRHO, t.luftCP,
            {t.type, t.temp},  surface,     speeds.data(), t.antallHOY};
}

// A run of `t` on the C interface's grid, curves and step table.
struct Outcome {
    std::vector<double> speeds;
    std::optional<tovrik::TunnelAssembly> assembly;
    tovrik::KeepAll kept;
    bool frozen = false;
};

std::unique_ptr<Outcome> runOf(const tovrik::test::Tunnel& t, double speed, const SurfaceCoefficientRule& surface)
{
    auto o = std::make_unique<Outcome>();
    o->speeds.assign(std::size_t(t.antallVogner) * t.antallHOY, speed);
    o->assembly.emplace(tovrik::TunnelSpec{
        {t.Hoyde, t.Bredde, t.Lengde, t.starttemp, t.sluttemp, {t.over, t.siden, t.under}},
        10, 50, "fitted", {t.Tetthet, quiet}, {tovrik::SteppingChoice::fixed}, layoutOf(t, surface, o->speeds)});
    std::vector<double> room(o->assembly->room(1));
    tovrik::Run run(o->assembly->setup(), room, o->kept);
    tovrik::ShelfStepper one;
    o->frozen = run.run(one);
    return o;
}

// The recorder hears the coefficient of every product step, from the air it met.
TEST(Coefficient, OfEveryProductStepFromTheAirItMet)
{
    const auto o = runOf(plate(), 4.0, {SurfaceCoefficientKind::correlation, 0.0, 1.1});
    ASSERT_TRUE(o->frozen);
    const tovrik::KeepAll& k = o->kept;
    for (int v = 0; v < 2; ++v) {
        for (int s = 2; s <= k.finalStep; ++s) {
            const std::size_t i = k.index(v, 0, s);
            ASSERT_EQ(k.coefficient[i], 1.1 * luft::varmeovergangstall(4.0, k.airMet[i], 1.45, 0.6))
                << "trolley " << v << ", step " << s;
        }
    }
    EXPECT_NE(k.coefficient[k.index(1, 0, 10)], k.coefficient[k.index(0, 0, 10)]);

    const auto fixed = runOf(plate(), 4.0, {SurfaceCoefficientKind::fixedValue, 40.0, 0.0});
    ASSERT_TRUE(fixed->frozen);
    for (int s = 2; s <= fixed->kept.finalStep; ++s) ASSERT_EQ(fixed->kept.coefficient[fixed->kept.index(1, 0, s)], 40.0) << s;
}

// The choices a tunnel cannot use: an unknown one, a fixed value that is not a finite
// positive number, a correlation factor likewise, or any product's air outside the
// correlation's range at the coldest or warmest supply air of the run.
TEST(Coefficient, ChoicesATunnelCannotUse)
{
    struct Case {
        const char* name;
        SurfaceCoefficientRule surface;
        double slowest = 4.0; // m/s, of trolley 1
        double fastest = 4.0; // of trolley 0
        double supply = 238.15;
        int mode = 0;
    };
    const Case refused[] = {
        {"a choice it does not know", {static_cast<SurfaceCoefficientKind>(7), 0.0, 0.0}},
        {"a fixed value of zero", {SurfaceCoefficientKind::fixedValue, 0.0, 1.0}},
        {"a negative fixed value", {SurfaceCoefficientKind::fixedValue, -3.0, 1.0}},
        {"a fixed value NaN", {SurfaceCoefficientKind::fixedValue, nan, 1.0}},
        {"an infinite fixed value", {SurfaceCoefficientKind::fixedValue, inf, 1.0}},
        {"the correlation with factor zero", {SurfaceCoefficientKind::correlation, 0, 0}},
        {"the correlation with factor NaN", {SurfaceCoefficientKind::correlation, 0, nan}},
        {"one shelf too slow for the correlation", {SurfaceCoefficientKind::correlation, 0.0, 1.0}, 0.5},
        {"supply air too cold for the correlation", {SurfaceCoefficientKind::correlation, 0.0, 1.0}, 4.0, 4.0, 160.0},
        // 1.85 m/s gives Re 1.05e5 at 238.15 K but 0.96e5 at the curve's 263 K.
        {"a speed that only the pull-down curve's warm start takes out of range",
         {SurfaceCoefficientKind::correlation, 0.0, 1.0}, 4.0, 1.85, 238.15, 1},
    };
    tovrik::test::Tunnel t = plate();
    for (const Case& c : refused) {
        t.temp = c.supply;
        t.type = c.mode;
        const std::vector<double> speeds{c.fastest, c.slowest};
        EXPECT_FALSE(tovrik::surfaceCoefficientUsable(layoutOf(t, c.surface, speeds), t.Lengde)) << c.name;
    }
    // The same speed at constant supply air runs.
    t.temp = 238.15;
    t.type = 0;
    const std::vector<double> speeds{1.85, 1.85};
    EXPECT_TRUE(tovrik::surfaceCoefficientUsable(layoutOf(t, {SurfaceCoefficientKind::correlation, 0.0, 1.0}, speeds), t.Lengde));
}

// Simulated seconds at which the warmest interior node of the product on trolley 0
// reaches the end temperature, interpolated between the steps around the crossing:
// finer than the step table, whose steps last minutes by then.
double frysetid(const Outcome& o, double slutt)
{
    const auto varmest = [&o](int s) {
        const double* field = o.kept.field(0, 0, s);
        double T = -inf;
        for (int i = 1; i < 9; ++i) {
            for (int j = 1; j < 49; ++j) T = std::max(T, field[i * 50 + j]);
        }
        return T;
    };
    for (int s = 3; s <= o.kept.finalStep; ++s) {
        const double for_ = varmest(s - 1);
        const double naa = varmest(s);
        if (naa < slutt) {
            const double t0 = o.kept.times[s - 3];
            const double t1 = o.kept.times[s - 2];
            return t0 + (t1 - t0) * (for_ - slutt) / (for_ - naa);
        }
    }
    ADD_FAILURE() << "the product did not freeze";
    return nan;
}

// Halving the speed takes the coefficient down by 2^-0.8 and the overall coefficient U
// of film and packaging with it. The established freezing-time methods (Plank, Pham)
// make the time a + b/U for a given product and air, so the time at 4 m/s must lie on
// the straight line in 1/U through the times at 2 m/s and 8 m/s.
TEST(Korrelasjon, FreezingTimeFollowsTheOverallCoefficientAsTheMethodsPredict)
{
    tovrik::test::Tunnel t = plate();
    t.antallVogner = 1;
    t.over = t.siden = t.under = 0.01;
    struct Punkt {
        double invU; // 1/U, m2 K/W
        double tid;  // s
    };
    const auto kjor = [&t](double V) {
        const auto o = runOf(t, V, {SurfaceCoefficientKind::correlation, 0.0, 1.0});
        EXPECT_TRUE(o->frozen);
        // The supply air is constant, so the coefficient is the same at every step.
        return Punkt{1.0 / o->kept.coefficient[o->kept.index(0, 0, 2)] + 0.01, frysetid(*o, t.sluttemp)};
    };
    const Punkt sakte = kjor(2.0);
    const Punkt middels = kjor(4.0);
    const Punkt fort = kjor(8.0);
    EXPECT_GT(sakte.tid, 1.3 * middels.tid) << "halving the speed from 4 m/s";
    EXPECT_GT(middels.tid, 1.2 * fort.tid);
    const double paaLinja =
        fort.tid + (sakte.tid - fort.tid) * (middels.invU - fort.invU) / (sakte.invU - fort.invU);
    EXPECT_NEAR(middels.tid, paaLinja, 0.01 * middels.tid);
}

} // namespace
