#include "composition.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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
    // The integral from 0 to t.
    double primitive(double t) const { return (a + (b / 2 + c / 3 * t) * t) * t; }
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
    const Component& component;
    double Composition::*fraction;
};
constexpr Solid solids[] = {{protein, &Composition::protein},
                            {fat, &Composition::fat},
                            {carbohydrate, &Composition::carbohydrate},
                            {fibre, &Composition::fibre},
                            {ash, &Composition::ash}};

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
    : x_(composition), freezingPoint_(freezingPoint), tf_(freezingPoint - kelvin),
      freezable_(std::max(0.0, composition.water - boundWaterPerProtein * composition.protein)), density_(density),
      enthalpyAtReference_(enthalpyFromZero(referenceCelsius)), enthalpyAtFreezing_(specificEnthalpy(freezingPoint)),
      enthalpyAtLowest_(enthalpy(inverseLowest)), enthalpyAtHighest_(enthalpy(inverseHighest))
{
}

// The water still liquid at t C, kg/kg: all of it above the freezing point.
double CompositionModel::liquidFraction(double t) const
{
    if (t >= tf_) return x_.water;
    return x_.water - freezable_ * (1 - tf_ / t);
}

// The latent heat of water freezing at t C, J/kg, by Kirchhoff's law from its value
// at 0 C and the difference of the liquid's and the ice's specific heats.
double CompositionModel::latentHeat(double t) const
{
    return latentAtZero + (water.heat.primitive(t) - ice.heat.primitive(t));
}

// The solids' and the water's sensible heat as if all the water were ice, from 0 C,
// and the latent heat of the water still liquid.
double CompositionModel::enthalpyFromZero(double t) const
{
    double h = x_.water * ice.heat.primitive(t);
    for (const Solid& s : solids) h += x_.*s.fraction * s.component.heat.primitive(t);
    return h + liquidFraction(t) * latentHeat(t);
}

// Less the same at -40 C, where the enthalpy is zero.
double CompositionModel::specificEnthalpy(double T) const
{
    return enthalpyFromZero(T - kelvin) - enthalpyAtReference_;
}

// The derivative of specificEnthalpy: the components' specific heats, the liquid
// water's excess over ice, and the latent heat of the ice that melts per kelvin.
double CompositionModel::specificHeatCapacity(double T) const
{
    const double t = T - kelvin;
    double c = x_.water * ice.heat.at(t);
    for (const Solid& s : solids) c += x_.*s.fraction * s.component.heat.at(t);
    c += liquidFraction(t) * (water.heat.at(t) - ice.heat.at(t));
    if (t < tf_) c += -freezable_ * tf_ / (t * t) * latentHeat(t);
    return c;
}

double CompositionModel::iceFraction(double T) const
{
    return x_.water - liquidFraction(T - kelvin);
}

// The parallel model: k = sum of the volume fractions times the conductivities, the
// volumes adding (1/rho = sum of x_i / rho_i), the water as liquid and ice.
double CompositionModel::conductivity(double T) const
{
    const double t = T - kelvin;
    const double liquid = liquidFraction(t);
    const double frozen = x_.water - liquid;
    double volume = liquid / water.density.at(t) + frozen / ice.density.at(t);
    double sum = liquid / water.density.at(t) * water.conductivity.at(t) +
                 frozen / ice.density.at(t) * ice.conductivity.at(t);
    for (const Solid& s : solids) {
        const double v = x_.*s.fraction / s.component.density.at(t);
        volume += v;
        sum += v * s.component.conductivity.at(t);
    }
    return sum / volume;
}

// Newton's method on the specific enthalpy, kept inside a bracket, from a start that
// solves the frozen curve with constant specific heats (a quadratic in t); then a
// search over the doubles next to it, by doubling steps and halving, for the crossing
// of the volumetric curve itself. The search alone decides the result, so a start or
// a Newton step that is off costs evaluations, never bits.
double CompositionModel::temperature(double H) const
{
    if (std::isnan(H)) return H;
    if (!(enthalpyAtHighest_ > H)) return inverseHighest;
    if (!(enthalpyAtLowest_ <= H)) return inverseLowest;

    const double target = H / density_;
    double T;
    if (target >= enthalpyAtFreezing_ || freezable_ == 0) {
        T = freezingPoint_ + (target - enthalpyAtFreezing_) / specificHeatCapacity(freezingPoint_ + 1);
    } else {
        const double c = specificHeatCapacity(freezingPoint_ - 30) -
                         (-freezable_ * tf_ / ((tf_ - 30) * (tf_ - 30)) * latentHeat(tf_ - 30));
        const double latent = freezable_ * latentHeat(tf_);
        const double b = c * tf_ + latent + (target - enthalpyAtFreezing_);
        T = kelvin + (b - std::sqrt(b * b - 4 * c * latent * tf_)) / (2 * c);
    }
    double under = inverseLowest;
    double over = inverseHighest;
    for (int round = 0; round < 8; ++round) {
        T = std::clamp(T, inverseLowest, inverseHighest);
        const double f = specificEnthalpy(T) - target;
        if (f <= 0) under = T;
        else over = T;
        double next = T - f / specificHeatCapacity(T);
        if (!(next > under && next < over)) next = under + (over - under) / 2;
        const bool settled = std::fabs(next - T) <= 1e-10;
        T = next;
        if (settled) break;
    }

    const std::uint64_t lowestKey = keyOf(inverseLowest);
    const std::uint64_t highestKey = keyOf(inverseHighest);
    std::uint64_t low = keyOf(T);
    std::uint64_t high = low;
    if (enthalpy(T) <= H) {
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

} // namespace tovrik
