// A product's properties from its composition: the mass fractions of water, protein,
// fat, carbohydrate, fibre and ash, and its initial freezing point.
//
// Each component's density, specific heat and conductivity is a polynomial of the
// Celsius temperature t, fitted from -40 to 150 C (Choi and Okos 1986, as tabulated in
// the ASHRAE Handbook - Refrigeration, chapter "Thermal Properties of Foods"). Below
// the initial freezing point t_f the ice fraction is Schwartzberg's (1976),
//     x_ice = (x_w - x_b) (1 - t_f / t),   x_b = 0.4 x_protein,
// the bound water x_b never freezing. The enthalpy is a state function of the phases
// (zero at -40 C): every component's sensible heat, the water's as ice, and the
// latent heat of the water still liquid, L(t) = L0 + integral from 0 to t of (c_water -
// c_ice) (Kirchhoff), so that the apparent heat capacity is its exact derivative. The
// conductivity is the parallel model of the phases other than ice by volume fraction,
// as Choi and Okos combine them, with the ice mixed in by Levy's form of the
// Maxwell-Eucken model. Everything here is basic IEEE arithmetic and square roots: no
// function whose last bits depend on the machine.
#ifndef TOVRIK_COMPOSITION_H
#define TOVRIK_COMPOSITION_H

#include "hermite_start.h"
#include "properties.h"

namespace tovrik {

// Mass fractions, kg per kg of product.
struct Composition {
    double water = 0;
    double protein = 0;
    double fat = 0;
    double carbohydrate = 0;
    double fibre = 0;
    double ash = 0;
    bool operator==(const Composition&) const = default;
};

// The sum of the fractions, in the order of the struct.
double fractionSum(const Composition& c);

// The initial freezing point of a product from its composition, K, by Pham's relation
// (Pham 1996, J. Food Eng. 30, 95-107): t_f = -4.66 x_o / x_w - 46.4 x_ash / x_w C,
// x_o being the dissolving solids other than ash (protein, carbohydrate and fibre; fat
// does not dissolve in the water). Needs water > 0.
double estimatedFreezingPoint(const Composition& c);

// The temperatures within which the component polynomials were fitted and the
// product's water is neither boiling nor colder than the fits, K.
inline constexpr double compositionLowest = 233.15; // -40 C
inline constexpr double compositionHighest = 373.15; // 100 C

// Initial freezing points that the model takes, K: ice forms below 0 C, and a product
// that freezes below -20 C is mostly not water.
inline constexpr double freezingPointLowest = 253.15;
inline constexpr double freezingPointHighest = 273.14;

// a0 + a1 t + a2 t^2 + a3 t^3 of the Celsius temperature, by Horner's rule.
struct Cubic {
    double a0;
    double a1;
    double a2;
    double a3;
    double at(double t) const { return a0 + (a1 + (a2 + a3 * t) * t) * t; }
};

// What a composition's curves are made of, per kilogram, Celsius.
struct CompositionTerms {
    double water;     // kg/kg
    double freezable; // water that can freeze, x_w - x_b, kg/kg
    double tf;        // the initial freezing point, C
    // The components' sensible heat from 0 C with the water as ice, J/kg, and its
    // derivative, J/(kg K); the latent heat of water freezing at t, J/kg, and its
    // derivative (Kirchhoff), J/(kg K).
    Cubic sensible;
    Cubic sensibleSlope;
    Cubic latent;
    Cubic latentSlope;
    double reference;     // the sensible and latent heat at -40 C, where the enthalpy is zero, J/kg
    double meltingFactor; // -x_f t_f, kg K/kg
    // The solids the product holds, by their place in the order protein, fat,
    // carbohydrate, fibre and ash, and their mass fractions.
    int solidCount;
    int solidIndex[5];
    double solidFraction[5];
};

// The composition's properties per kilogram, made volumetric with `density` kg/m3
// (the product's own, which may hold air that the components' density does not).
class CompositionModel final : public PropertyModel {
  public:
    CompositionModel(const Composition& composition, double freezingPoint, double density);

    // Per kilogram at T kelvin: enthalpy J/kg (zero at -40 C) and apparent heat
    // capacity J/(kg K).
    double specificEnthalpy(double T) const;
    double specificHeatCapacity(double T) const;
    double freezingPoint() const { return freezingPoint_; }

    double enthalpy(double T) const override { return specificEnthalpy(T) * density_; }
    double heatCapacity(double T) const override { return specificHeatCapacity(T) * density_; }
    double conductivity(double T) const override;
    // The double T at which enthalpy() crosses H: enthalpy(T) <= H < enthalpy(T'), T'
    // the next double above T, within 73.15 .. 473.15 K (the ends for an H beyond
    // them; NaN for a NaN). Where the forward curve rises with every double, the
    // enthalpy of a temperature comes back from it to the last bit.
    double temperature(double H) const override;
    double density(double) const override { return density_; }
    double iceFraction(double T) const override;

    // The temperatures of a line of enthalpies, and k, C and H of a line of temperatures
    // from the terms they share: in vector lanes, the same bits as one node at a time.
    void temperatures(const double* H, double* T, int n) const override;
    bool curves(const double* T, double* k, double* C, double* H, int n) const override;

    // The parts of the inverse that the lanes share with temperature(): whether a
    // specific enthalpy (J/kg) lies in the tables of roots, the start for it there, and
    // the crossing of H (J/m3) searched for from T.
    bool inTables(double target) const { return target >= frozenStart_.bottom() && target <= enthalpyAtWarmest_; }
    double tableStart(double target) const;
    double crossingNear(double T, double H) const;
    const CompositionTerms& terms() const { return terms_; }

  private:
    double roughStart(double target) const;
    double newtonFrom(double T, double target) const;

    double freezingPoint_; // K
    double density_;       // kg/m3
    CompositionTerms terms_;
    double enthalpyAtFreezing_; // J/kg
    double enthalpyAtLowest_;   // enthalpy() at the inverse's cold end, J/m3
    double enthalpyAtHighest_;  // and at its warm end
    double enthalpyAtWarmest_;  // specificEnthalpy at the top of the model's range, J/kg
    // Starts for the inverse, in J/kg, over the frozen and the unfrozen range of the model.
    HermiteStart<1024> frozenStart_;
    HermiteStart<1024> unfrozenStart_;
};

} // namespace tovrik

#endif
