// The curves of a line of nodes on every path of vector lanes against the curves of
// one temperature: every value the same double, the enthalpy's warnings held back and
// the heat capacity's sent as the curve of one temperature sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "composition.h"
#include "exact_inverse.h"
#include "fields.h"
#include "foods.h"
#include "frysmatte.h"
#include "frystermo.h"
#include "properties.h"

namespace tovrik::test {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double density = 1050.0; // kg/m3

// Counts the lines sent to it.
struct Counter {
    int lines = 0;
    static void hear(void* self, const char*) noexcept { ++static_cast<Counter*>(self)->lines; }
};

// Forces lanes no wider than `vei` (and the portable product where `portable`) for
// as long as it lives.
class Path {
  public:
    Path(matte::LanePath vei, bool portable)
    {
        matte::forceLanePath(vei);
        matte::tvingPortabel(portable);
    }
    ~Path()
    {
        matte::forceLanePath(matte::LanePath::avx2Fma);
        matte::tvingPortabel(false);
    }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
};

struct Lanes {
    matte::LanePath vei;
    bool portable;
    std::string name;
};

// Every path this processor can run.
std::vector<Lanes> paths()
{
    std::vector<Lanes> p{{matte::LanePath::scalar, true, "ScalarPortable"}};
    if (matte::prosessorenHarFma()) p.push_back({matte::LanePath::scalar, false, "ScalarFma"});
    if (matte::processorLanePath() >= matte::LanePath::sse2) p.push_back({matte::LanePath::sse2, false, "Sse2"});
    if (matte::processorLanePath() >= matte::LanePath::avx2Fma) {
        p.push_back({matte::LanePath::avx2Fma, false, "Avx2Fma"});
        p.push_back({matte::LanePath::avx2Fma, true, "Avx2ForcedPortable"});
    }
    return p;
}

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Temperatures, K, that reach every piece and breakpoint, the ends of the power
// chain's range (0 C exactly, tiny and huge arguments), absolute zero and below, and
// values that are not numbers.
std::vector<double> temperatures()
{
    std::vector<double> t = coveringTemperatures();
    for (double T : {0.0, -5.0, termo::kelvinNull, termo::kelvinNull + 0x1p-70, termo::kelvinNull - 0x1p-60,
                     0x1p70, -0x1p70, 1e300, nan, inf, -inf, 1e-300}) {
        t.push_back(T);
    }
    return t;
}

// Lines cut from `all`: runs in order (neighbours in one piece, so that whole lane
// groups share it), the same shuffled (so that they do not), each at every length up
// to 13 from several starts, so that lanes and the nodes left over meet every value.
std::vector<std::vector<double>> linesOf(std::vector<double> all)
{
    std::vector<std::vector<double>> lines;
    std::mt19937 random(5);
    for (int form = 0; form < 2; ++form) {
        if (form == 1) std::shuffle(all.begin(), all.end(), random);
        for (std::size_t start = 0; start < all.size(); start += 3) {
            for (std::size_t n = 1; n <= 13 && start + n <= all.size(); ++n) {
                lines.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start),
                                   all.begin() + static_cast<std::ptrdiff_t>(start + n));
            }
        }
    }
    return lines;
}

class LineCurves : public testing::TestWithParam<Lanes> {};

TEST_P(LineCurves, GiveTheCurvesOfOneTemperatureBitForBit)
{
    Counter single;
    Counter line;
    const WarningSink toSingle{Counter::hear, &single};
    const WarningSink toLine{Counter::hear, &line};
    const FittedCurves one(density, nullptr, toSingle);
    const FittedCurves many(density, nullptr, toLine);
    const Path path(GetParam().vei, GetParam().portable);
    for (const std::vector<double>& T : linesOf(temperatures())) {
        const int n = static_cast<int>(T.size());
        std::vector<double> k(T.size());
        std::vector<double> C(T.size());
        std::vector<double> H(T.size());
        single.lines = 0;
        line.lines = 0;
        const bool gaveH = many.curves(T.data(), k.data(), C.data(), H.data(), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(sameBits(k[i], one.conductivity(T[i]))) << T[i];
            ASSERT_TRUE(sameBits(C[i], one.heatCapacity(T[i]))) << T[i];
        }
        // Only the heat capacity's warnings came, as many as its curve of one temperature sent.
        EXPECT_EQ(line.lines, single.lines);
        // H is given where the enthalpy of one temperature warns at no node.
        single.lines = 0;
        std::vector<double> alone(T.size());
        for (int i = 0; i < n; ++i) alone[i] = one.enthalpy(T[i]);
        EXPECT_EQ(gaveH, single.lines == 0) << T[0] << " .. " << T[n - 1] << ", " << n << " nodes";
        if (gaveH) {
            for (int i = 0; i < n; ++i) ASSERT_TRUE(sameBits(H[i], alone[i])) << T[i];
        }
        // Without room for H, k and C are the same and H is not given.
        std::vector<double> k2(T.size());
        std::vector<double> C2(T.size());
        EXPECT_FALSE(many.curves(T.data(), k2.data(), C2.data(), nullptr, n));
        for (int i = 0; i < n; ++i) ASSERT_TRUE(sameBits(k2[i], k[i]) && sameBits(C2[i], C[i])) << T[i];
    }
}

TEST_P(LineCurves, InverseGivesTheTemperatureOfOneEnthalpyBitForBit)
{
    const WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};
    const FittedCurves curves(density, nullptr, quiet);
    std::vector<double> H;
    for (double T : coveringTemperatures()) H.push_back(curves.enthalpy(T));
    // Each end of the inverse's pieces, kJ/kg, and the doubles either side of it.
    for (double end : {0.0, -175.27, -280.86, -397.37}) {
        const double volumetric = end * 1000.0 * density;
        for (double h : {std::nextafter(volumetric, -inf), volumetric, std::nextafter(volumetric, inf)}) H.push_back(h);
    }
    for (double h : {1e-300, -1e300, 1e300, -8e5, nan, inf, -inf}) H.push_back(h);
    const Path path(GetParam().vei, GetParam().portable);
    for (const std::vector<double>& line : linesOf(H)) {
        std::vector<double> T(line.size());
        curves.temperatures(line.data(), T.data(), static_cast<int>(line.size()));
        for (std::size_t i = 0; i < line.size(); ++i) {
            ASSERT_TRUE(sameBits(T[i], curves.temperature(line[i]))) << line[i] << " gives " << T[i] << " not " << curves.temperature(line[i]) << " at " << i << " of " << line.size();
        }
    }
}

// Enthalpies, J/m3, across and beyond the continuous curves' range: those of the
// covering temperatures, a sweep through every piece, each end of the inverse's pieces
// (the freezing point, the ends of the two tables of roots) with the doubles either
// side, and values that are not numbers or lie far outside.
std::vector<double> continuousEnthalpies(const ContinuousCurves& curves)
{
    std::vector<double> H;
    for (double T : coveringTemperatures()) H.push_back(curves.enthalpy(T));
    for (double h = -450.0; h <= 120.0; h += 1.37) H.push_back(h * 1000.0 * density);
    const termo::InverseStarts& starts = termo::inverseStarts();
    for (double end : {-termo::entalpisprangVedFrysepunktet, starts.piece2.bottom(), starts.piece3.bottom()}) {
        double h = end * 1000.0 * density;
        for (int k = 0; k < 3; ++k) h = std::nextafter(h, -inf);
        for (int k = 0; k < 7; ++k, h = std::nextafter(h, inf)) H.push_back(h);
        // The kilojoules per kilogram themselves, and their neighbours, where the
        // division by the density lands on them.
        for (double e : {std::nextafter(end, -inf), end, std::nextafter(end, inf)}) H.push_back(e * 1000.0 * density);
    }
    for (double h : {0.0, -0.0, 1e-300, -1e-300, -1e300, 1e300, nan, inf, -inf}) H.push_back(h);
    return H;
}

TEST_P(LineCurves, ContinuousInverseIsThatOfOneEnthalpyBitForBit)
{
    const WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};
    const ContinuousCurves curves(density, quiet);
    std::vector<double> all = continuousEnthalpies(curves);
    std::vector<std::vector<double>> lines = linesOf(all);
    // Whole lines, in order and shuffled, so that full blocks of lanes meet every piece.
    lines.push_back(all);
    std::shuffle(all.begin(), all.end(), std::mt19937(11));
    lines.push_back(all);
    const Path path(GetParam().vei, GetParam().portable);
    for (const std::vector<double>& line : lines) {
        std::vector<double> T(line.size());
        curves.temperatures(line.data(), T.data(), static_cast<int>(line.size()));
        for (std::size_t i = 0; i < line.size(); ++i) {
            ASSERT_TRUE(sameBits(T[i], curves.temperature(line[i])))
                << line[i] << " gives " << T[i] << " not " << curves.temperature(line[i]);
        }
    }
}

// Foods far apart: lean fish, much sugar (the lowest freezing point), much fat and
// little water, and a made-up product with no water that can freeze.
std::vector<CompositionModel> compositions()
{
    std::vector<CompositionModel> models;
    for (const char* name : {"cod", "ice_cream", "cheddar"}) {
        const Food& f = *findFood(name);
        const double tf = f.freezingPoint != 0 ? f.freezingPoint : estimatedFreezingPoint(f.composition);
        models.emplace_back(f.composition, tf, density);
    }
    models.emplace_back(Composition{0.1, 0.3, 0.4, 0.2, 0, 0}, 268.15, density);
    return models;
}

// For each composition, temperatures across and beyond its range: its freezing
// point and the doubles beside it, the ends of its tables of roots, and values that
// are not numbers.
std::vector<double> compositionTemperatures(const CompositionModel& m)
{
    std::vector<double> T;
    for (double t = 60.0; t <= 520.0; t += 3.7) T.push_back(t);
    for (double t = 230.0; t <= 300.0; t += 0.173) T.push_back(t);
    for (double edge : {m.freezingPoint(), compositionLowest, compositionHighest}) {
        T.insert(T.end(), {std::nextafter(edge, 0.0), edge, std::nextafter(edge, inf)});
    }
    T.insert(T.end(), {0.0, -5.0, nan, inf, -inf, 1e-300});
    return T;
}

TEST_P(LineCurves, CompositionCurvesAreThoseOfOneTemperatureBitForBit)
{
    const Path path(GetParam().vei, GetParam().portable);
    for (const CompositionModel& m : compositions()) {
        for (const std::vector<double>& T : linesOf(compositionTemperatures(m))) {
            const int n = static_cast<int>(T.size());
            std::vector<double> k(T.size());
            std::vector<double> C(T.size());
            std::vector<double> H(T.size());
            ASSERT_TRUE(m.curves(T.data(), k.data(), C.data(), H.data(), n));
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(sameBits(k[i], m.conductivity(T[i]))) << T[i];
                ASSERT_TRUE(sameBits(C[i], m.heatCapacity(T[i]))) << T[i];
                ASSERT_TRUE(sameBits(H[i], m.enthalpy(T[i]))) << T[i];
            }
        }
    }
}

TEST_P(LineCurves, CompositionInverseIsThatOfOneEnthalpyBitForBit)
{
    const Path path(GetParam().vei, GetParam().portable);
    for (const CompositionModel& m : compositions()) {
        std::vector<double> H;
        for (double T : compositionTemperatures(m)) {
            const double h = m.enthalpy(T);
            H.insert(H.end(), {std::nextafter(h, -inf), h, std::nextafter(h, inf), h + 1.0});
        }
        for (const std::vector<double>& line : linesOf(H)) {
            std::vector<double> T(line.size());
            m.temperatures(line.data(), T.data(), static_cast<int>(line.size()));
            for (std::size_t i = 0; i < line.size(); ++i) {
                ASSERT_TRUE(sameBits(T[i], m.temperature(line[i]))) << line[i] << " gives " << T[i];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LineCurves, testing::ValuesIn(paths()),
                         [](const auto& p) { return p.param.name; });

// The path in use never exceeds what the processor has or what was forced, and the
// AVX2 lanes run only with the FMA product.
TEST(LinePath, FollowsTheProcessorAndWhatIsForced)
{
    const matte::LanePath widest = matte::processorLanePath();
    EXPECT_EQ(matte::lanePath(), matte::brukerFma() ? widest : std::min(widest, matte::LanePath::sse2));
    for (const Lanes& p : paths()) {
        const Path path(p.vei, p.portable);
        EXPECT_LE(matte::lanePath(), p.vei) << p.name;
        if (p.portable) {
            EXPECT_NE(matte::lanePath(), matte::LanePath::avx2Fma) << p.name;
        }
    }
}

// A model without a shared form gives k and C from its own curves and no H.
TEST(LinePath, ModelWithoutSharedCurvesGivesConductivityAndHeatCapacityAlone)
{
    const ConstantProperties constant(2.0e6, 0.5);
    const double T[3] = {250.0, 273.15, 300.0};
    double k[3];
    double C[3];
    double H[3] = {-1.0, -1.0, -1.0};
    EXPECT_FALSE(constant.curves(T, k, C, H, 3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(k[i], 0.5);
        EXPECT_EQ(C[i], 2.0e6);
        EXPECT_EQ(H[i], -1.0);
    }
}

} // namespace
} // namespace tovrik::test
