#include "composition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "lanes.h"

namespace tovrik {
namespace {

constexpr double kelvin = 273.15;
constexpr double referenceCelsius = -40.0; // the enthalpy is zero here
// Latent heat of freezing of water at 0 C, J/kg.
constexpr double latentAtZero = 333.6e3;
// Schwartzberg's bound water, kg per kg of protein.
constexpr double boundWaterPerProtein = 0.4;

// a + b t + c t^2 of the Celsius temperature, fitted from -40 to 150 C.
struct Quadratic {
    double a;
    double b;
    double c;
    double at(double t) const { return a + (b + c * t) * t; }
};

// One component's specific heat J/(kg K), conductivity W/(m K) and density kg/m3
// (Choi and Okos 1986, ASHRAE Handbook - Refrigeration, "Thermal Properties of Foods",
// table 1; the specific heats there in kJ/(kg K)). Liquid water takes its fit from 0
// to 150 C below 0 C as well.
struct Component {
    Quadratic heat;
    Quadratic conductivity;
    Quadratic density;
};

constexpr Component water{{4176.2, -9.0864e-2, 5.4731e-3}, {0.57109, 1.7625e-3, -6.7036e-6}, {997.18, 3.1439e-3, -3.7574e-3}};
constexpr Component ice{{2062.3, 6.0769, 0}, {2.2196, -6.2489e-3, 1.0154e-4}, {916.89, -0.13071, 0}};
constexpr Component protein{{2008.2, 1.2089, -1.3129e-3}, {0.17881, 1.1958e-3, -2.7178e-6}, {1329.9, -0.5184, 0}};
constexpr Component fat{{1984.2, 1.4733, -4.8008e-3}, {0.18071, -2.7604e-4, -1.7749e-7}, {925.59, -0.41757, 0}};
constexpr Component carbohydrate{{1548.8, 1.9625, -5.9399e-3}, {0.20141, 1.3874e-3, -4.3312e-6}, {1599.1, -0.31046, 0}};
constexpr Component fibre{{1845.9, 1.8306, -4.6509e-3}, {0.18331, 1.2497e-3, -3.1683e-6}, {1311.5, -0.36589, 0}};
constexpr Component ash{{1092.6, 1.8896, -3.6817e-3}, {0.32962, 1.4011e-3, -2.9069e-6}, {2423.8, -0.28063, 0}};

// The solids and their fractions, in a fixed order.
struct Solid {
    const Component* component;
    double Composition::*fraction;
};
constexpr Solid solids[] = {{&protein, &Composition::protein},
                            {&fat, &Composition::fat},
                            {&carbohydrate, &Composition::carbohydrate},
                            {&fibre, &Composition::fibre},
                            {&ash, &Composition::ash}};

// The doubles above zero in the order of their bits.
std::uint64_t keyOf(double T)
{
    return std::bit_cast<std::uint64_t>(T);
}

double fromKey(std::uint64_t key)
{
    return std::bit_cast<double>(key);
}

constexpr double inverseLowest = 73.15;  // K, the inverse's ends
constexpr double inverseHighest = 473.15;

// The generic code twice: for every processor, and for AVX2 with FMA.
namespace anyProcessor {
#include "composition_lines.inc"
} // namespace anyProcessor

#if defined(__x86_64__)
TOVRIK_AVX2_FMA_BEGIN
namespace avx2 {
#include "composition_lines.inc"
} // namespace avx2
TOVRIK_AVX2_FMA_END
#endif

// One node at a time: the scalar form that every lane repeats.
using Scalar = anyProcessor::CompositionLines<matte::ScalarLanes<matte::medDekker>>;

// The sum of x_w times the ice's quadratic and each solid's fraction times its own, as
// one quadratic of t.
Quadratic heatOfComponents(const Composition& x)
{
    Quadratic sum{x.water * ice.heat.a, x.water * ice.heat.b, x.water * ice.heat.c};
    for (const Solid& s : solids) {
        sum.a += x.*s.fraction * s.component->heat.a;
        sum.b += x.*s.fraction * s.component->heat.b;
        sum.c += x.*s.fraction * s.component->heat.c;
    }
    return sum;
}

Cubic slopeOf(const Quadratic& q)
{
    return {q.a, q.b, q.c, 0};
}

// The integral from 0 to t of the quadratic, plus `atZero`.
Cubic integralOf(const Quadratic& q, double atZero)
{
    return {atZero, q.a, q.b / 2, q.c / 3};
}

// The liquid water's specific heat less the ice's.
constexpr Quadratic waterOverIce{water.heat.a - ice.heat.a, water.heat.b - ice.heat.b, water.heat.c - ice.heat.c};

CompositionTerms termsOf(const Composition& x, double tf)
{
    CompositionTerms m{};
    m.water = x.water;
    m.freezable = std::max(0.0, x.water - boundWaterPerProtein * x.protein);
    m.tf = tf;
    const Quadratic heat = heatOfComponents(x);
    m.sensible = integralOf(heat, 0);
    m.sensibleSlope = slopeOf(heat);
    m.latent = integralOf(waterOverIce, latentAtZero);
    m.latentSlope = slopeOf(waterOverIce);
    m.meltingFactor = -m.freezable * tf;
    for (int s = 0; s < 5; ++s) {
        if (x.*solids[s].fraction == 0) continue;
        m.solidIndex[m.solidCount] = s;
        m.solidFraction[m.solidCount] = x.*solids[s].fraction;
        ++m.solidCount;
    }
    // With the reference still zero, the enthalpy at -40 C is the reference itself.
    m.reference = Scalar::specificEnthalpy(m, kelvin + referenceCelsius);
    return m;
}

// The double next below T > 0.
double below(double T)
{
    return fromKey(keyOf(T) - 1);
}

} // namespace

double fractionSum(const Composition& c)
{
    return c.water + c.protein + c.fat + c.carbohydrate + c.fibre + c.ash;
}

double estimatedFreezingPoint(const Composition& c)
{
    const double dissolved = c.protein + c.carbohydrate + c.fibre;
    return kelvin + (-4.66 * dissolved / c.water - 46.4 * c.ash / c.water);
}

CompositionModel::CompositionModel(const Composition& composition, double freezingPoint, double density)
    : freezingPoint_(freezingPoint), density_(density),
      terms_(termsOf(composition, freezingPoint - kelvin)), enthalpyAtFreezing_(specificEnthalpy(freezingPoint)),
      enthalpyAtLowest_(enthalpy(inverseLowest)), enthalpyAtHighest_(enthalpy(inverseHighest)),
      enthalpyAtWarmest_(specificEnthalpy(compositionHighest)),
      frozenStart_(specificEnthalpy(compositionLowest), enthalpyAtFreezing_,
                   [this](double h) { return newtonFrom(roughStart(h), h); },
                   [this](double T) { return specificHeatCapacity(std::min(T, below(freezingPoint_))); }),
      unfrozenStart_(enthalpyAtFreezing_, enthalpyAtWarmest_, [this](double h) { return newtonFrom(roughStart(h), h); },
                     [this](double T) { return specificHeatCapacity(T); })
{
}

double CompositionModel::specificEnthalpy(double T) const
{
    return Scalar::specificEnthalpy(terms_, T);
}

double CompositionModel::specificHeatCapacity(double T) const
{
    return Scalar::specificHeatCapacity(terms_, T);
}

double CompositionModel::conductivity(double T) const
{
    return Scalar::conductivity(terms_, T);
}

double CompositionModel::iceFraction(double T) const
{
    return terms_.water - Scalar::liquid(terms_, T);
}

// A start for the inverse anywhere in its range: the unfrozen curve with a constant
// specific heat, or the frozen one with constant specific heats, a quadratic in t.
double CompositionModel::roughStart(double target) const
{
    const double tf = terms_.tf;
    const double freezable = terms_.freezable;
    if (target >= enthalpyAtFreezing_ || freezable == 0) {
        return freezingPoint_ + (target - enthalpyAtFreezing_) / specificHeatCapacity(freezingPoint_ + 1);
    }
    const double cold = tf - 30;
    const double c = specificHeatCapacity(freezingPoint_ - 30) - (-freezable * tf / (cold * cold) * terms_.latent.at(cold));
    const double latent = freezable * terms_.latent.at(tf);
    const double b = c * tf + latent + (target - enthalpyAtFreezing_);
    return kelvin + (b - std::sqrt(b * b - 4 * c * latent * tf)) / (2 * c);
}

double CompositionModel::tableStart(double target) const
{
    return target < enthalpyAtFreezing_ ? frozenStart_(target) : unfrozenStart_(target);
}

// Newton's method on the specific enthalpy from T, kept inside a bracket of the root
// that every step narrows, with a halving where a step would leave it. A Newton step
// that moves T by less than 2^-30 of itself is the last: each step doubles the correct
// bits, so it ends within a few doubles of the crossing.
double CompositionModel::newtonFrom(double T, double target) const
{
    double under = inverseLowest;
    double over = inverseHighest;
    T = std::clamp(T, inverseLowest, inverseHighest);
    for (int round = 0; round < 100; ++round) {
        const double f = specificEnthalpy(T) - target;
        if (f == 0) return T;
        if (f < 0) under = T;
        else over = T;
        double next = T - f / specificHeatCapacity(T);
        // A step that rounds to nothing has arrived; only one that leaves the bracket halves it.
        const bool newton = (next > under && next < over) || next == T;
        if (!newton) next = under + (over - under) / 2;
        const double step = std::fabs(next - T);
        if ((newton && step <= 0x1p-30 * T) || step <= 0x1p-50 * T) return next;
        T = next;
    }
    return T;
}

// The crossing of the volumetric curve itself, searched over the doubles next to T by
// doubling steps and halving. The search alone decides the result, so a start or a
// Newton step that is off costs evaluations, never bits.
double CompositionModel::crossingNear(double T, double H) const
{
    const std::uint64_t lowestKey = keyOf(inverseLowest);
    const std::uint64_t highestKey = keyOf(inverseHighest);
    std::uint64_t low = keyOf(std::clamp(T, inverseLowest, inverseHighest));
    std::uint64_t high = low;
    if (enthalpy(fromKey(low)) <= H) {
        for (std::uint64_t step = 1;; step *= 2) {
            high = std::min(low + step, highestKey);
            if (enthalpy(fromKey(high)) > H) break;
            low = high;
        }
    } else {
        for (std::uint64_t step = 1;; step *= 2) {
            low = high - std::min(step, high - lowestKey);
            if (enthalpy(fromKey(low)) <= H) break;
            high = low;
        }
    }
    while (high - low > 1) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (enthalpy(fromKey(middle)) <= H) low = middle;
        else high = middle;
    }
    return fromKey(low);
}

// Within the tables, one Newton step from their start, which lies within about 1e-10 K
// of the root, ends within a double or two of the crossing; beyond them, Newton's
// method from the rough start. The search decides.
double CompositionModel::temperature(double H) const
{
    if (std::isnan(H)) return H;
    if (!(enthalpyAtHighest_ > H)) return inverseHighest;
    if (!(enthalpyAtLowest_ <= H)) return inverseLowest;
    const double target = H / density_;
    if (!inTables(target)) return crossingNear(newtonFrom(roughStart(target), target), H);
    const double T0 = tableStart(target);
    return crossingNear(T0 - (specificEnthalpy(T0) - target) / specificHeatCapacity(T0), H);
}

namespace {

using PortableLanes = matte::ScalarLanes<matte::medDekker>;

[[gnu::flatten]] void curvesPortable(const CompositionTerms& m, double density, const double* T, double* k,
                                     double* C, double* H, int n)
{
    anyProcessor::curvesIn<PortableLanes>(m, density, T, k, C, H, n);
}

[[gnu::flatten]] void temperaturesPortable(const CompositionModel& model, double density, const double* H, double* T,
                                           int n)
{
    anyProcessor::temperaturesIn<PortableLanes>(model, density, H, T, n);
}

#if defined(__x86_64__)

[[gnu::flatten]] void curvesSse2(const CompositionTerms& m, double density, const double* T, double* k, double* C,
                                 double* H, int n)
{
    anyProcessor::curvesIn<matte::Sse2Lanes>(m, density, T, k, C, H, n);
}

[[gnu::flatten]] void temperaturesSse2(const CompositionModel& model, double density, const double* H, double* T,
                                       int n)
{
    anyProcessor::temperaturesIn<matte::Sse2Lanes>(model, density, H, T, n);
}

[[gnu::flatten]] TOVRIK_AVX2_FMA void curvesAvx2(const CompositionTerms& m, double density, const double* T,
                                                 double* k, double* C, double* H, int n)
{
    avx2::curvesIn<matte::Avx2FmaLanes>(m, density, T, k, C, H, n);
}

[[gnu::flatten]] TOVRIK_AVX2_FMA void temperaturesAvx2(const CompositionModel& model, double density,
                                                       const double* H, double* T, int n)
{
    avx2::temperaturesIn<matte::Avx2FmaLanes>(model, density, H, T, n);
}

#endif

} // namespace

bool CompositionModel::curves(const double* T, double* k, double* C, double* H, int n) const
{
    switch (matte::lanePath()) {
#if defined(__x86_64__)
    case matte::LanePath::avx2Fma: curvesAvx2(terms_, density_, T, k, C, H, n); break;
    case matte::LanePath::sse2: curvesSse2(terms_, density_, T, k, C, H, n); break;
#endif
    default: curvesPortable(terms_, density_, T, k, C, H, n);
    }
    return H != nullptr;
}

void CompositionModel::temperatures(const double* H, double* T, int n) const
{
    switch (matte::lanePath()) {
#if defined(__x86_64__)
    case matte::LanePath::avx2Fma: temperaturesAvx2(*this, density_, H, T, n); break;
    case matte::LanePath::sse2: temperaturesSse2(*this, density_, H, T, n); break;
#endif
    default: temperaturesPortable(*this, density_, H, T, n);
    }
}

} // namespace tovrik
