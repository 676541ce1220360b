// The fitted curves (frystermo.h) for a line of nodes at once, made volumetric as
// FittedCurves makes them: one power chain per node serves its conductivity, heat
// capacity and enthalpy, and the nodes go through vector lanes chosen when the call
// starts (matte::linjevei). Every value is the same double as the curve of one
// temperature gives, on every path.
#ifndef TOVRIK_LINE_CURVES_H
#define TOVRIK_LINE_CURVES_H

namespace tovrik {
struct WarningSink;
}

namespace tovrik::termo {

// At the n temperatures T, K, of a product of `density` kg/m3: conductivity k,
// W/(m K), and apparent heat capacity C, J/(m3 K), the heat capacity's warnings going
// to `varsler`; and with H not null the enthalpy, J/m3, whose warnings are held back:
// returns false when one was (a temperature at or below absolute zero), and then H is
// not to be used.
bool linjekurver(const double* T, int n, double density, double* k, double* C, double* H,
                 const WarningSink& varsler);

// The temperature, K, of each of the n enthalpies H, J/m3, of a product of `density`
// kg/m3, by the fitted inverse (temperaturAvEntalpi).
void linjetemperaturer(const double* H, int n, double density, double* T);

// The temperature, K, of each of the n enthalpies H, J/m3, of a product of `density`
// kg/m3, by the exact inverse of the continuous enthalpy (temperaturAvEntalpiEksakt):
// the same double as ContinuousCurves::temperature gives, node by node.
void exactLineTemperatures(const double* H, int n, double density, double* T);

} // namespace tovrik::termo

#endif
