// Property models of a product: its volumetric enthalpy, apparent heat capacity and
// conductivity as functions of temperature, and the temperature of an enthalpy. The
// product step reaches a model only through this interface, a line of nodes at a time;
// a new kind of model is a class deriving from PropertyModel, in a file of its own,
// registered under a name (property_kinds.h).
#ifndef TOVRIK_PROPERTIES_H
#define TOVRIK_PROPERTIES_H

#include <limits>

#include "warnings.h"

namespace tovrik {

namespace termo {
struct kurveform;
}

class PropertyModel {
  public:
    virtual ~PropertyModel() = default;
    // At temperature T, K: enthalpy, J/m3; apparent heat capacity, latent heat
    // included, J/(m3 K); conductivity, W/(m K).
    virtual double enthalpy(double T) const = 0;
    virtual double heatCapacity(double T) const = 0;
    virtual double conductivity(double T) const = 0;
    // The temperature of enthalpy H (J/m3), K: the model's own inverse of enthalpy(),
    // which need not be exact (the fitted curves' is a fit of its own).
    virtual double temperature(double H) const = 0;
    // The product's density at T, kg/m3, by which the values above are per cubic metre,
    // and the mass fraction of it that is ice at T, NaN for a model that does not
    // describe its ice. The run does not use them; they describe the product to its users.
    virtual double density(double T) const = 0;
    virtual double iceFraction(double T) const = 0;

    // The same for the `n` values of the first array into the second, in order: one
    // call per line of nodes, so that no call per node goes through the interface.
    virtual void enthalpies(const double* T, double* H, int n) const;
    virtual void heatCapacities(const double* T, double* C, int n) const;
    virtual void conductivities(const double* T, double* k, int n) const;
    virtual void temperatures(const double* H, double* T, int n) const;

    // The conductivity k and heat capacity C at the same n temperatures T, and where
    // the model can give it along with them, the enthalpy H: a model whose curves
    // share their work gives all three for little more than one. Returns whether it
    // gave H (H may be null for none); one that does holds H's warnings back and does
    // not give H where one would have come, so that a caller who asks enthalpies()
    // instead hears each warning when it asks. This form gives k and C alone.
    virtual bool curves(const double* T, double* k, double* C, double* H, int n) const;
};

// The fitted curves of the product (frystermo.h), per kilogram, made volumetric with
// the product's density. `kurver`, if set, gives the curves in another form (the
// benchmarks and tests compare with the powers from pow); warnings of temperatures at
// or below absolute zero go to `varsler`. Both must outlive the model.
class FittedCurves final : public PropertyModel {
  public:
    FittedCurves(double density, const termo::kurveform* kurver, const WarningSink& varsler)
        : density_(density), kurver_(kurver), varsler_(&varsler)
    {
    }
    double enthalpy(double T) const override;
    double heatCapacity(double T) const override;
    double conductivity(double T) const override;
    double temperature(double H) const override;
    double density(double) const override { return density_; }
    // The fitted curves say how much latent heat a product gives off, not how much ice it holds.
    double iceFraction(double) const override { return std::numeric_limits<double>::quiet_NaN(); }
    void enthalpies(const double* T, double* H, int n) const override;
    void heatCapacities(const double* T, double* C, int n) const override;
    void conductivities(const double* T, double* k, int n) const override;
    void temperatures(const double* H, double* T, int n) const override;
    // All three from one power chain per node, in vector lanes (line_curves.h).
    bool curves(const double* T, double* k, double* C, double* H, int n) const override;

  private:
    double density_; // kg/m3
    const termo::kurveform* kurver_;
    const WarningSink* varsler_;
};

// The fitted curves with the enthalpy made continuous at -2.2 C and an inverse exact
// to it (termo::spesifikkEntalpiKontinuerlig, termo::temperaturAvEntalpiEksakt): the
// heat capacity and conductivity are FittedCurves' own. A node's enthalpy survives the
// round trip through its temperature, so the enthalpy-preserving scheme keeps energy.
class ContinuousCurves final : public PropertyModel {
  public:
    ContinuousCurves(double density, const WarningSink& varsler)
        : fitted_(density, nullptr, varsler), density_(density), varsler_(&varsler)
    {
    }
    double enthalpy(double T) const override;
    double heatCapacity(double T) const override { return fitted_.heatCapacity(T); }
    double conductivity(double T) const override { return fitted_.conductivity(T); }
    double temperature(double H) const override;
    double density(double T) const override { return fitted_.density(T); }
    double iceFraction(double T) const override { return fitted_.iceFraction(T); }
    // The exact inverse of a line of nodes in vector lanes (line_curves.h).
    void temperatures(const double* H, double* T, int n) const override;
    // FittedCurves' k, C and H from their one chain: below the freezing point the
    // enthalpy is the fitted one, above it this model's own line.
    bool curves(const double* T, double* k, double* C, double* H, int n) const override;

  private:
    FittedCurves fitted_;
    double density_; // kg/m3
    const WarningSink* varsler_;
};

// A product of constant heat capacity and conductivity, with no latent heat: the
// enthalpy is C (T - reference), and its inverse is exact to the rounding of one
// division. The tests compare it with the series solution of a slab.
class ConstantProperties final : public PropertyModel {
  public:
    // `heatCapacity` J/(m3 K), `conductivity` W/(m K), enthalpy zero at `reference` K.
    ConstantProperties(double heatCapacity, double conductivity, double reference = 273.15)
        : C_(heatCapacity), k_(conductivity), reference_(reference)
    {
    }
    double enthalpy(double T) const override { return C_ * (T - reference_); }
    double heatCapacity(double) const override { return C_; }
    double conductivity(double) const override { return k_; }
    double temperature(double H) const override { return H / C_ + reference_; }
    // Given per cubic metre only, it has no density; without latent heat, no ice.
    double density(double) const override { return std::numeric_limits<double>::quiet_NaN(); }
    double iceFraction(double) const override { return 0.0; }

  private:
    double C_;
    double k_;
    double reference_;
};

} // namespace tovrik

#endif
