// The property curves of the product: enthalpy, apparent heat capacity and
// conductivity against temperature, and the temperature that belongs to an enthalpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fits.h"
#include "frysprodukt.h"
#include "frystermo.h"
#include "mpfr_reference.h"

namespace {

using tovrik::modell;
namespace fits = tovrik::test::fits;
namespace mpfr = tovrik::test::mpfr;
namespace termo = tovrik::termo;

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::nan("");

using Curve = double (*)(double);

// The fits written out term by term with each power the double nearest to the exact
// one, from MPFR. They pin every coefficient and the order of operations to the last
// bit, which the three-figure reference values below cannot.
using fits::capacityPiece1;
using fits::enthalpyPiece1;
using fits::enthalpyPiece4;
using fits::temperaturePiece1;
constexpr Curve enthalpyPiece2 = fits::enthalpyPiece2<mpfr::power>;
constexpr Curve enthalpyPiece3 = fits::enthalpyPiece3<mpfr::power>;
constexpr Curve capacityPiece2 = fits::capacityPiece2<mpfr::power>;
constexpr Curve capacityPiece3 = fits::capacityPiece3<mpfr::power>;
constexpr Curve capacityPiece4 = fits::capacityPiece4<mpfr::power>;
constexpr Curve capacityPiece5 = fits::capacityPiece5<mpfr::power>;
constexpr Curve conductivityPiece1 = fits::conductivityPiece1<mpfr::power>;
constexpr Curve conductivityPiece2 = fits::conductivityPiece2<mpfr::power>;
constexpr Curve conductivityPiece3 = fits::conductivityPiece3<mpfr::power>;
constexpr Curve temperaturePiece2 = fits::temperaturePiece2<mpfr::power>;
constexpr Curve temperaturePiece3 = fits::temperaturePiece3<mpfr::power>;
constexpr Curve temperaturePiece4 = fits::temperaturePiece4<mpfr::power>;
constexpr Curve temperaturePiece5 = fits::temperaturePiece5<mpfr::power>;

// The two curves that can warn, with a sink left unset: their warnings are dropped.
double enthalpyCurve(double t) { return termo::spesifikkEntalpi(t, {}); }
double capacityCurve(double t) { return termo::spesifikkVarmekapasitet(t, {}); }

const char* const enthalpyWarning = "Feil temperaturen er under det absolutte null punkt!!!\n";
const char* const capacityWarning = "Temperaturen er under det absolutte nullpunktet CP.  \n";

class Termo : public ::testing::Test {
  protected:
    // Density 1 kg/m3 makes the volumetric results 1000 times the specific ones.
    void SetUp() override { m->produkt.Tetthet = 1.0; }

    double enthalpyAt(double celsius) const { return m->EntalpiAvTemperatur(celsius + 273.15) / 1000.0; }
    double capacityAt(double celsius) const { return m->CpAvTemperatur(celsius + 273.15) / 1000.0; }
    double conductivityAt(double celsius) const { return m->KonduktivitetAvTemperatur(celsius + 273.15); }

    // Temperature back from the enthalpy of `kelvin`, minus `kelvin`, K.
    double roundTripError(double kelvin) const
    {
        return m->TemperaturKorrigering(m->EntalpiAvTemperatur(kelvin)) - kelvin;
    }

    std::unique_ptr<modell> m = tovrik::nyModell();
};

// ---------------------------------------------------------------------------
// Values of the curves.

// Reference values of the fits at `temp` = t + 273.15 K, to three significant figures
// (five for k at 0 C); each is allowed half a unit in its last digit.
TEST_F(Termo, CurvesMatchTheReferenceTable)
{
    const struct {
        double t;
        double h, hTol;
        double c, cTol;
        double k, kTol;
    } rows[] = {
        {20, 83.3, 0.05, 3.739, 5e-4, 0.532, 5e-4},    {0, 8.25, 0.005, 3.739, 5e-4, 0.50087, 5e-6},
        {-2, 0.750, 5e-4, 3.739, 5e-4, 0.498, 5e-4},   {-2.25, -7.98, 0.005, 109, 0.5, 0.525, 5e-4},
        {-5, -145, 0.5, 23.6, 0.05, 1.19, 0.005},      {-10, -207, 0.5, 7.21, 0.005, 1.49, 0.005},
        {-20, -252, 0.5, 3.14, 0.005, 1.68, 0.005},    {-40, -301, 0.5, 2.12, 0.005, 1.93, 0.005},
        {-80, -379, 0.5, 1.87, 0.005, 2.47, 0.005},    {-100, -416, 0.5, 1.84, 0.005, 2.83, 0.005},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.t << " C");
        EXPECT_NEAR(enthalpyAt(r.t), r.h, r.hTol);
        EXPECT_NEAR(capacityAt(r.t), r.c, r.cTol);
        EXPECT_NEAR(conductivityAt(r.t), r.k, r.kTol);
    }
}

// Inside every piece, the curve is that piece's fit to the last bit.
TEST_F(Termo, EveryPieceIsItsFitToTheLastBit)
{
    const struct {
        const char* name;
        Curve curve;
        Curve piece;
        double from, to; // a range strictly inside the piece
    } pieces[] = {
        {"h1", enthalpyCurve, enthalpyPiece1, -2.19, 150},
        {"h2", enthalpyCurve, enthalpyPiece2, -16.41, -2.21},
        {"h3", enthalpyCurve, enthalpyPiece3, -79.99, -16.43},
        {"h4", enthalpyCurve, enthalpyPiece4, -273.14, -80.01},
        {"c1", capacityCurve, capacityPiece1, -2.19, 150},
        {"c2", capacityCurve, capacityPiece2, -4.58, -2.21},
        {"c3", capacityCurve, capacityPiece3, -14.58, -4.59},
        {"c4", capacityCurve, capacityPiece4, -45.56, -14.59},
        {"c5", capacityCurve, capacityPiece5, -273.14, -45.57},
        {"k1", termo::varmeledningsevne, conductivityPiece1, -2.19, 150},
        {"k2", termo::varmeledningsevne, conductivityPiece2, -13.05, -2.21},
        {"k3", termo::varmeledningsevne, conductivityPiece3, -400, -13.06},
        {"T1", termo::temperaturAvEntalpi, temperaturePiece1, 1e-9, 600},
        {"T2", termo::temperaturAvEntalpi, temperaturePiece2, -175.26, -1e-9},
        {"T3", termo::temperaturAvEntalpi, temperaturePiece3, -280.85, -175.28},
        {"T4", termo::temperaturAvEntalpi, temperaturePiece4, -397.36, -280.87},
        {"T5", termo::temperaturAvEntalpi, temperaturePiece5, -1000, -397.38},
    };
    constexpr int samples = 97;
    for (const auto& p : pieces) {
        for (int n = 0; n <= samples; ++n) {
            const double x = p.from + (p.to - p.from) * n / samples;
            ASSERT_EQ(p.curve(x), p.piece(x)) << p.name << " at " << x;
        }
    }
}

// Each power is the double nearest to the exact one, even where pow is not: for these
// enthalpies pow(h, 2) misses h * h, the correctly rounded square.
TEST_F(Termo, PowersAreCorrectlyRoundedWherePowIsNot)
{
    double (*const volatile pow)(double, double) = std::pow;
    for (const double h : {-599.50868099998206, -599.75486999997338, -599.79857299997184}) {
        ASSERT_NE(pow(h, 2.0), h * h) << "not a case that shows the difference: " << h;
        ASSERT_EQ(mpfr::power(h, 2), h * h);
        const double expected = -8.9721e-13 * mpfr::power(h, 5) + -2.743e-09 * mpfr::power(h, 4) +
                                -3.3691e-06 * mpfr::power(h, 3) + -0.0020898 * (h * h) + -0.10215 * h +
                                47.775;
        EXPECT_EQ(termo::temperaturAvEntalpi(h), expected) << h;
    }
}

// A value exactly at a breakpoint belongs to the colder piece, the next double above
// it to the warmer one; the pieces do not meet exactly, and the jump has a known size.
TEST_F(Termo, BreakpointsFallIntoTheColderPiece)
{
    const struct {
        const char* name;
        Curve curve;
        double breakpoint;
        Curve colder, warmer;
        double jump, jumpTol; // warmer minus colder at the breakpoint
    } joins[] = {
        {"h", enthalpyCurve, -2.2, enthalpyPiece2, enthalpyPiece1, 3.33, 0.005},
        {"h", enthalpyCurve, -16.42, enthalpyPiece3, enthalpyPiece2, -0.0013, 0.00005},
        {"h", enthalpyCurve, -80, enthalpyPiece4, enthalpyPiece3, 0.00002, 0.000005},
        {"c", capacityCurve, -2.2, capacityPiece2, capacityPiece1, -110, 0.5},
        {"c", capacityCurve, -4.583, capacityPiece3, capacityPiece2, 0.0001, 0.00005},
        {"c", capacityCurve, -14.5844, capacityPiece4, capacityPiece3, 0.0001, 0.00005},
        {"c", capacityCurve, -45.5645, capacityPiece5, capacityPiece4, -0.0001, 0.00005},
        {"k", termo::varmeledningsevne, -2.2, conductivityPiece2, conductivityPiece1, -0.0019, 0.00005},
        {"k", termo::varmeledningsevne, -13.053, conductivityPiece3, conductivityPiece2, -0.0004, 0.00005},
        {"T", termo::temperaturAvEntalpi, 0.0, temperaturePiece2, temperaturePiece1, -0.002, 0.00005},
        {"T", termo::temperaturAvEntalpi, -175.27, temperaturePiece3, temperaturePiece2, -0.00001, 0.000005},
        {"T", termo::temperaturAvEntalpi, -280.86, temperaturePiece4, temperaturePiece3, -0.0002, 0.00005},
        {"T", termo::temperaturAvEntalpi, -397.37, temperaturePiece5, temperaturePiece4, 0.0013, 0.00005},
    };
    for (const auto& j : joins) {
        SCOPED_TRACE(::testing::Message() << j.name << " at " << j.breakpoint);
        const double above = std::nextafter(j.breakpoint, inf);
        EXPECT_EQ(j.curve(j.breakpoint), j.colder(j.breakpoint));
        EXPECT_EQ(j.curve(above), j.warmer(above));
        EXPECT_NEAR(j.curve(above) - j.curve(j.breakpoint), j.jump, j.jumpTol);
    }
    // The values on the two sides of the freezing point.
    EXPECT_NEAR(enthalpyCurve(-2.2), -3.33, 0.005);
    EXPECT_NEAR(capacityCurve(-2.2), 114, 0.5);
    EXPECT_NEAR(termo::varmeledningsevne(-2.2), 0.499, 0.0005);
    EXPECT_NEAR(termo::varmeledningsevne(std::nextafter(-2.2, inf)), 0.497, 0.0005);
    EXPECT_EQ(termo::temperaturAvEntalpi(0.0), -2.198);
    EXPECT_EQ(termo::temperaturAvEntalpi(std::nextafter(0.0, inf)), -2.2);
}

// Kelvin values that are breakpoints in decimal convert to a Celsius value a few units
// in the last place above the breakpoint, so the warmer piece applies.
TEST_F(Termo, KelvinBreakpointsConvertToJustAboveTheJoin)
{
    const double freezing = 273.15 - 2.2;
    const double tFreezing = freezing - 273.15;
    ASSERT_GT(tFreezing, -2.2);
    EXPECT_GT(enthalpyAt(tFreezing), 0.0);
    EXPECT_LT(enthalpyAt(tFreezing), 1e-13);
    EXPECT_EQ(m->CpAvTemperatur(freezing), 3.739 * 1000.0);
    EXPECT_EQ(m->KonduktivitetAvTemperatur(freezing), conductivityPiece1(tFreezing));
    EXPECT_NEAR(m->KonduktivitetAvTemperatur(freezing), 0.497, 0.0005);

    const double t80 = 193.15 - 273.15;
    ASSERT_GT(t80, -80.0);
    EXPECT_EQ(m->EntalpiAvTemperatur(193.15), enthalpyPiece3(t80) * 1000.0);
    EXPECT_NEAR(m->EntalpiAvTemperatur(193.15) / 1000.0, -379.4651, 0.00002);
    EXPECT_NEAR(enthalpyPiece3(t80) - enthalpyPiece4(t80), 0.00002, 0.000005);
}

// ---------------------------------------------------------------------------
// Density: the volumetric values are the specific ones times 1000 and then times the
// density; the conductivity and the way back to a temperature do not depend on it.

TEST_F(Termo, VolumetricValuesScaleWithDensity)
{
    m->produkt.Tetthet = 1000.0;
    EXPECT_NEAR(m->EntalpiAvTemperatur(263.15), -2.07e8, 0.005e8);
    EXPECT_NEAR(m->CpAvTemperatur(263.15), 7.21e6, 0.005e6);

    for (const double tetthet : {1050.0, 917.3, 0.5}) {
        SCOPED_TRACE(tetthet);
        m->produkt.Tetthet = tetthet;
        for (double kelvin = 100.0; kelvin < 320.0; kelvin += 0.37) {
            const double t = kelvin - 273.15;
            EXPECT_EQ(m->EntalpiAvTemperatur(kelvin), enthalpyCurve(t) * 1000.0 * tetthet);
            EXPECT_EQ(m->CpAvTemperatur(kelvin), capacityCurve(t) * 1000.0 * tetthet);
            EXPECT_EQ(m->KonduktivitetAvTemperatur(kelvin), termo::varmeledningsevne(t));
        }
        for (double entalpi = -8e8; entalpi < 2e8; entalpi += 1.37e6) {
            EXPECT_EQ(m->TemperaturKorrigering(entalpi),
                      termo::temperaturAvEntalpi(entalpi / (tetthet * 1000.0)) + 273.15);
        }
    }
}

TEST_F(Termo, ZeroDensityGivesZeroVolumetricValues)
{
    m->produkt.Tetthet = 0.0;
    for (const double kelvin : {300.0, 271.0, 263.15, 200.0, 50.0}) {
        SCOPED_TRACE(kelvin);
        EXPECT_EQ(m->EntalpiAvTemperatur(kelvin), 0.0);
        EXPECT_EQ(m->CpAvTemperatur(kelvin), 0.0);
        EXPECT_GT(m->KonduktivitetAvTemperatur(kelvin), 0.4);
    }
}

// ---------------------------------------------------------------------------
// The inverse curve: how far a temperature moves on its way to an enthalpy and back.

TEST_F(Termo, RoundTripThroughEnthalpyMovesTheTemperatureByAKnownAmount)
{
    const struct {
        double t;
        double error, tol; // K
    } rows[] = {
        {20, 0.0, 1e-12},       {-2.2 + 1e-6, 0.0, 1e-12}, {-2.25, -0.0236, 0.00005},
        {-5, -0.0523, 0.00005}, {-10, -0.0178, 0.00005},   {-15, 0.117, 0.0005},
        {-40, 0.0720, 0.00005}, {-60, 0.349, 0.0005},      {-100, 0.362, 0.0005},
    };
    for (const double tetthet : {1.0, 1050.0, 0.01}) {
        m->produkt.Tetthet = tetthet;
        for (const auto& r : rows) {
            SCOPED_TRACE(::testing::Message() << r.t << " C, density " << tetthet);
            EXPECT_NEAR(roundTripError(r.t + 273.15), r.error, r.tol);
        }
    }
}

// The largest error over each range of the enthalpy curve, found on a 0.005 K grid.
TEST_F(Termo, RoundTripErrorStaysWithinItsBoundOnEveryRange)
{
    const struct {
        double from, to; // C
        double largest, tol;
    } ranges[] = {
        {-2.2, 100, 0.0, 1e-12},
        {-16.42, -2.2, 0.151, 0.0005},
        {-80, -16.42, 0.434, 0.0005},
        {-273.15, -80, 0.691, 0.0005},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(::testing::Message() << r.from << " .. " << r.to << " C");
        double largest = 0.0;
        for (double t = r.to; t > r.from; t -= 0.005) {
            largest = std::max(largest, std::abs(roundTripError(t + 273.15)));
        }
        EXPECT_NEAR(largest, r.largest, r.tol);
    }
}

// ---------------------------------------------------------------------------
// At and below absolute zero: one warning line per call from the enthalpy and the
// heat capacity, and the value of the coldest piece at -273.15 C.

TEST_F(Termo, EnthalpyAndHeatCapacityWarnOncePerCallAtAndBelowAbsoluteZero)
{
    // 1e-300 K converts to exactly -273.15 C; -inf and -1e300 lie far below.
    for (const double kelvin : {0.0, 1e-300, -0.0, -1.0, -1e300, -inf}) {
        SCOPED_TRACE(kelvin);
        testing::internal::CaptureStdout();
        m->EntalpiAvTemperatur(kelvin);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), enthalpyWarning);
        testing::internal::CaptureStdout();
        m->CpAvTemperatur(kelvin);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), capacityWarning);
    }
    testing::internal::CaptureStdout();
    m->EntalpiAvTemperatur(0.0);
    m->CpAvTemperatur(0.0);
    m->EntalpiAvTemperatur(-5.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(enthalpyWarning) + capacityWarning + enthalpyWarning);
}

// The lines that a model's warning sink receives.
struct Received {
    std::vector<std::string> lines;
    static void receive(void* context, const char* line) noexcept
    {
        static_cast<Received*>(context)->lines.emplace_back(line);
    }
};

// With a sink set, each warning line reaches it, without its line end, and nothing
// reaches standard output; another model without a sink still prints, and a null sink
// sends the model's warnings back to standard output.
TEST_F(Termo, ASinkOnTheModelReceivesItsWarningsInPlaceOfStandardOutput)
{
    Received received;
    m->settVarselmottaker(Received::receive, &received);
    auto other = tovrik::nyModell();
    testing::internal::CaptureStdout();
    m->EntalpiAvTemperatur(0.0);
    m->CpAvTemperatur(-1.0);
    other->CpAvTemperatur(0.0);
    m->EntalpiAvTemperatur(-5.0);
    m->CpAvTemperatur(250.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), capacityWarning);
    const std::string enthalpyLine(enthalpyWarning, std::strlen(enthalpyWarning) - 1);
    const std::string capacityLine(capacityWarning, std::strlen(capacityWarning) - 1);
    EXPECT_EQ(received.lines, (std::vector<std::string>{enthalpyLine, capacityLine, enthalpyLine}));

    m->settVarselmottaker(nullptr, &received);
    testing::internal::CaptureStdout();
    m->EntalpiAvTemperatur(0.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), enthalpyWarning);
    EXPECT_EQ(received.lines.size(), 3u);
}

TEST_F(Termo, NoWarningAboveAbsoluteZeroOrFromTheOtherCurves)
{
    testing::internal::CaptureStdout();
    // 1e-12 K is the first of these values that converts to above -273.15 C.
    for (const double kelvin : {1e-12, 1.0, 193.15, 270.95, 273.15, 1e300, inf}) {
        m->EntalpiAvTemperatur(kelvin);
        m->CpAvTemperatur(kelvin);
    }
    for (const double kelvin : {0.0, -1.0, -1e300}) m->KonduktivitetAvTemperatur(kelvin);
    for (const double entalpi : {-7.3e5, -1e9, -1e300}) m->TemperaturKorrigering(entalpi);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Termo, AtAndBelowAbsoluteZeroTheColdestPieceAtAbsoluteZeroIsReturned)
{
    m->produkt.Tetthet = 1050.0;
    testing::internal::CaptureStdout();
    const double enthalpy = m->EntalpiAvTemperatur(0.0);
    const double capacity = m->CpAvTemperatur(0.0);
    for (const double kelvin : {-1.0, -1e300, -inf}) {
        EXPECT_EQ(m->EntalpiAvTemperatur(kelvin), enthalpy) << kelvin;
        EXPECT_EQ(m->CpAvTemperatur(kelvin), capacity) << kelvin;
    }
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(enthalpy, enthalpyPiece4(-273.15) * 1000.0 * 1050.0);
    EXPECT_EQ(capacity, capacityPiece5(-273.15) * 1000.0 * 1050.0);
    EXPECT_NEAR(enthalpy / 1.05e6, -729.28, 0.005);
    EXPECT_NEAR(capacity / 1.05e6, 1.793, 0.0005);
    // The curves go on without a step from just above absolute zero.
    EXPECT_NEAR(m->EntalpiAvTemperatur(1e-12), enthalpy, 1e-3);
    EXPECT_NEAR(m->CpAvTemperatur(1e-12), capacity, 1e-3);

    EXPECT_NEAR(m->KonduktivitetAvTemperatur(0.0), 8.35, 0.005);
    // The inverse has no lower bound: the enthalpy of absolute zero maps to just below 0 K.
    EXPECT_NEAR(m->TemperaturKorrigering(enthalpy), -0.0873, 0.00005);
}

// A temperature that is not a number matches no piece: the result is not a number,
// and no warning is printed.
TEST_F(Termo, NotANumberInGivesNotANumberOutWithoutAWarning)
{
    m->produkt.Tetthet = 1050.0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(std::isnan(m->EntalpiAvTemperatur(nan)));
    EXPECT_TRUE(std::isnan(m->CpAvTemperatur(nan)));
    EXPECT_TRUE(std::isnan(m->KonduktivitetAvTemperatur(nan)));
    EXPECT_TRUE(std::isnan(m->TemperaturKorrigering(nan)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
