#include "properties.h"

#include "frystermo.h"
#include "line_curves.h"

namespace tovrik {

void PropertyModel::enthalpies(const double* T, double* H, int n) const
{
    for (int k = 0; k < n; ++k) H[k] = enthalpy(T[k]);
}

void PropertyModel::heatCapacities(const double* T, double* C, int n) const
{
    for (int k = 0; k < n; ++k) C[k] = heatCapacity(T[k]);
}

void PropertyModel::conductivities(const double* T, double* k, int n) const
{
    for (int m = 0; m < n; ++m) k[m] = conductivity(T[m]);
}

void PropertyModel::temperatures(const double* H, double* T, int n) const
{
    for (int k = 0; k < n; ++k) T[k] = temperature(H[k]);
}

bool PropertyModel::curves(const double* T, double* k, double* C, double*, int n) const
{
    conductivities(T, k, n);
    heatCapacities(T, C, n);
    return false;
}

// The fits are per kilogram in kJ and degrees Celsius; 1000 J/kJ times the density
// makes them volumetric, in this order of operations.
namespace {

double specificEnthalpy(const termo::kurveform* kurver, double t, const WarningSink& v)
{
    return kurver ? kurver->entalpi(t, v) : termo::spesifikkEntalpi(t, v);
}

double specificHeatCapacity(const termo::kurveform* kurver, double t, const WarningSink& v)
{
    return kurver ? kurver->varmekapasitet(t, v) : termo::spesifikkVarmekapasitet(t, v);
}

double conductivityOf(const termo::kurveform* kurver, double t)
{
    return kurver ? kurver->ledningsevne(t) : termo::varmeledningsevne(t);
}

double celsiusOf(const termo::kurveform* kurver, double h)
{
    return kurver ? kurver->temperatur(h) : termo::temperaturAvEntalpi(h);
}

} // namespace

double FittedCurves::enthalpy(double T) const
{
    return specificEnthalpy(kurver_, T - termo::kelvinNull, *varsler_) * 1000.0 * density_;
}

double FittedCurves::heatCapacity(double T) const
{
    return specificHeatCapacity(kurver_, T - termo::kelvinNull, *varsler_) * 1000.0 * density_;
}

double FittedCurves::conductivity(double T) const
{
    return conductivityOf(kurver_, T - termo::kelvinNull);
}

double FittedCurves::temperature(double H) const
{
    return celsiusOf(kurver_, H / (density_ * 1000.0)) + termo::kelvinNull;
}

void FittedCurves::enthalpies(const double* T, double* H, int n) const
{
    for (int k = 0; k < n; ++k) H[k] = FittedCurves::enthalpy(T[k]);
}

void FittedCurves::heatCapacities(const double* T, double* C, int n) const
{
    for (int k = 0; k < n; ++k) C[k] = FittedCurves::heatCapacity(T[k]);
}

void FittedCurves::conductivities(const double* T, double* k, int n) const
{
    for (int m = 0; m < n; ++m) k[m] = FittedCurves::conductivity(T[m]);
}

void FittedCurves::temperatures(const double* H, double* T, int n) const
{
    if (kurver_ == nullptr) {
        termo::linjetemperaturer(H, n, density_, T);
        return;
    }
    for (int k = 0; k < n; ++k) T[k] = FittedCurves::temperature(H[k]);
}

bool FittedCurves::curves(const double* T, double* k, double* C, double* H, int n) const
{
    if (kurver_ != nullptr) return PropertyModel::curves(T, k, C, H, n);
    return termo::linjekurver(T, n, density_, k, C, H, *varsler_) && H != nullptr;
}

double ContinuousCurves::enthalpy(double T) const
{
    return termo::spesifikkEntalpiKontinuerlig(T - termo::kelvinNull, *varsler_) * 1000.0 * density_;
}

bool ContinuousCurves::curves(const double* T, double* k, double* C, double* H, int n) const
{
    if (!fitted_.curves(T, k, C, H, n)) return false;
    for (int m = 0; m < n; ++m) {
        if (T[m] - termo::kelvinNull > termo::frysepunkt) H[m] = ContinuousCurves::enthalpy(T[m]);
    }
    return true;
}

double ContinuousCurves::temperature(double H) const
{
    return termo::temperaturAvEntalpiEksakt(H / (density_ * 1000.0)) + termo::kelvinNull;
}

void ContinuousCurves::temperatures(const double* H, double* T, int n) const
{
    termo::exactLineTemperatures(H, n, density_, T);
}

} // namespace tovrik
