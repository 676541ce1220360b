// Property curves of the product: empirical fits in the Celsius temperature
// (or in the specific enthalpy), per kilogram. FittedCurves (properties.h) turns
// them into the volumetric values that the product step uses.
#ifndef TOVRIK_FRYSTERMO_H
#define TOVRIK_FRYSTERMO_H

namespace tovrik {
struct WarningSink;
}

namespace tovrik::termo {

// Kelvin to degrees Celsius.
inline constexpr double kelvinNull = 273.15;
// Start of freezing, C: all three curves change form here.
inline constexpr double frysepunkt = -2.2;

// Specific enthalpy at t degrees Celsius, kJ/kg; 0 at -2.2 C approached from above.
// At or below absolute zero it sends a warning to `varsler` and gives the value at
// -273.15 C.
double spesifikkEntalpi(double t, const WarningSink& varsler);

// Specific apparent heat capacity at t degrees Celsius, kJ/(kg K), latent heat included.
// At or below absolute zero it sends a warning to `varsler` and gives the value at
// -273.15 C.
double spesifikkVarmekapasitet(double t, const WarningSink& varsler);

// Thermal conductivity at t degrees Celsius, W/(m K); no lower limit.
double varmeledningsevne(double t);

// Temperature in degrees Celsius that belongs to the specific enthalpy h, kJ/kg.
double temperaturAvEntalpi(double h);

// How far the enthalpy steps up at -2.2 C, kJ/kg: piece 2 of the enthalpy gives
// -3.3289358764411077 there, piece 1 gives 0 just above.
inline constexpr double entalpisprangVedFrysepunktet = 3.3289358764411077;

// The specific enthalpy of spesifikkEntalpi made continuous at -2.2 C, kJ/kg: the
// piece above freezing lowered by entalpisprangVedFrysepunktet, so that every enthalpy
// has a temperature. A scheme whose state is a temperature cannot hold a node whose
// enthalpy lies inside a step of the curve; this curve has none larger than 0.0013 kJ/kg.
double spesifikkEntalpiKontinuerlig(double t, const WarningSink& varsler);

// The temperature in degrees Celsius at which spesifikkEntalpiKontinuerlig reaches h,
// kJ/kg: its inverse to within the curve's own rounding (its terms cancel, to 1e-12 of
// h near -80 C), by Newton's method on the curve's own pieces, started from a table of
// the piece's roots made once. No lower limit: below -273.15 C the straight line goes on.
double temperaturAvEntalpiEksakt(double h);

// The four curves in another form, in the units above. FittedCurves uses these
// curves unless it is given one: the benchmarks and the tests put there the curves
// with every power from pow, as the model computed them before, to compare with them.
struct kurveform {
    double (*entalpi)(double t, const WarningSink& varsler);
    double (*varmekapasitet)(double t, const WarningSink& varsler);
    double (*ledningsevne)(double t);
    double (*temperatur)(double h);
};

} // namespace tovrik::termo

#endif
