#include "line_curves.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "curve_fits.h"
#include "exact_inverse.h"
#include "frystermo.h"
#include "lanes.h"
#include "warnings.h"

namespace tovrik::termo {
namespace {

using matte::ScalarLanes;

void ignore(void*, const char*) noexcept {}
const WarningSink muted{ignore, nullptr};

// Lane by lane, the curve of one temperature: where the lanes' pieces differ, or a
// curve warns. Not inlined, so that `flatten` leaves these rare calls as calls.
[[gnu::noinline]] void conductivityEach(const double* t, double* k, int width)
{
    for (int l = 0; l < width; ++l) k[l] = varmeledningsevne(t[l]);
}

[[gnu::noinline]] void heatCapacityEach(const double* t, double* c, int width, const WarningSink& varsler)
{
    for (int l = 0; l < width; ++l) c[l] = spesifikkVarmekapasitet(t[l], varsler);
}

// Returns false when one of the enthalpies warned (into `muted`).
[[gnu::noinline]] bool enthalpyEach(const double* t, double* h, int width)
{
    bool clean = true;
    for (int l = 0; l < width; ++l) {
        h[l] = spesifikkEntalpi(t[l], muted);
        clean = clean && !(t[l] <= absoluttNull);
    }
    return clean;
}

[[gnu::noinline]] void temperatureEach(const double* h, double* t, int width)
{
    for (int l = 0; l < width; ++l) t[l] = temperaturAvEntalpi(h[l]);
}

// The exact inverse of one enthalpy after another, as ContinuousCurves::temperature
// gives it: for the nodes left over and the rare block whose power chain is unsure.
[[gnu::noinline]] void exactTemperatureEach(const double* H, double* T, int n, double density)
{
    for (int i = 0; i < n; ++i) T[i] = temperaturAvEntalpiEksakt(H[i] / (density * 1000.0)) + kelvinNull;
}

// The generic code twice: for every processor, and for AVX2 with FMA.
namespace anyProcessor {
#include "line_curves.inc"
} // namespace anyProcessor

#if defined(__x86_64__)
TOVRIK_AVX2_FMA_BEGIN
namespace avx2 {
#include "line_curves.inc"
} // namespace avx2
TOVRIK_AVX2_FMA_END
#endif

using FmaScalar = ScalarLanes<matte::medFma>;
using PortableScalar = ScalarLanes<matte::medDekker>;

[[gnu::flatten]] TOVRIK_MED_FMA bool curvesFmaScalar(const double* T, int n, double density, double* k, double* C,
                                                     double* H, const WarningSink& v)
{
    return anyProcessor::curvesIn<FmaScalar, FmaScalar>(T, n, density, k, C, H, v);
}

[[gnu::flatten]] bool curvesPortableScalar(const double* T, int n, double density, double* k, double* C, double* H,
                                           const WarningSink& v)
{
    return anyProcessor::curvesIn<PortableScalar, PortableScalar>(T, n, density, k, C, H, v);
}

[[gnu::flatten]] TOVRIK_MED_FMA void temperaturesFmaScalar(const double* H, int n, double density, double* T)
{
    anyProcessor::temperaturesIn<FmaScalar, FmaScalar>(H, n, density, T);
}

[[gnu::flatten]] void temperaturesPortableScalar(const double* H, int n, double density, double* T)
{
    anyProcessor::temperaturesIn<PortableScalar, PortableScalar>(H, n, density, T);
}

#if defined(__x86_64__)

using matte::Avx2FmaLanes;
using matte::Sse2Lanes;

[[gnu::flatten]] TOVRIK_AVX2_FMA void exactTemperaturesAvx2(const double* H, int n, double density, double* T)
{
    avx2::exactTemperaturesIn<Avx2FmaLanes>(H, n, density, T);
}

[[gnu::flatten]] void exactTemperaturesSse2(const double* H, int n, double density, double* T)
{
    anyProcessor::exactTemperaturesIn<Sse2Lanes>(H, n, density, T);
}

[[gnu::flatten]] TOVRIK_AVX2_FMA bool curvesAvx2(const double* T, int n, double density, double* k, double* C,
                                                 double* H, const WarningSink& v)
{
    return avx2::curvesIn<Avx2FmaLanes, FmaScalar>(T, n, density, k, C, H, v);
}

[[gnu::flatten]] bool curvesSse2(const double* T, int n, double density, double* k, double* C, double* H,
                                 const WarningSink& v)
{
    return anyProcessor::curvesIn<Sse2Lanes, PortableScalar>(T, n, density, k, C, H, v);
}

[[gnu::flatten]] TOVRIK_AVX2_FMA void temperaturesAvx2(const double* H, int n, double density, double* T)
{
    avx2::temperaturesIn<Avx2FmaLanes, FmaScalar>(H, n, density, T);
}

[[gnu::flatten]] void temperaturesSse2(const double* H, int n, double density, double* T)
{
    anyProcessor::temperaturesIn<Sse2Lanes, PortableScalar>(H, n, density, T);
}

#endif

} // namespace

bool linjekurver(const double* T, int n, double density, double* k, double* C, double* H,
                 const WarningSink& varsler)
{
    switch (matte::lanePath()) {
#if defined(__x86_64__)
    case matte::LanePath::avx2Fma: return curvesAvx2(T, n, density, k, C, H, varsler);
    case matte::LanePath::sse2: return curvesSse2(T, n, density, k, C, H, varsler);
#endif
    default:
        return matte::brukerFma() ? curvesFmaScalar(T, n, density, k, C, H, varsler)
                                  : curvesPortableScalar(T, n, density, k, C, H, varsler);
    }
}

void linjetemperaturer(const double* H, int n, double density, double* T)
{
    switch (matte::lanePath()) {
#if defined(__x86_64__)
    case matte::LanePath::avx2Fma: temperaturesAvx2(H, n, density, T); return;
    case matte::LanePath::sse2: temperaturesSse2(H, n, density, T); return;
#endif
    default:
        if (matte::brukerFma()) temperaturesFmaScalar(H, n, density, T);
        else temperaturesPortableScalar(H, n, density, T);
    }
}

void exactLineTemperatures(const double* H, int n, double density, double* T)
{
    switch (matte::lanePath()) {
#if defined(__x86_64__)
    case matte::LanePath::avx2Fma: exactTemperaturesAvx2(H, n, density, T); return;
    case matte::LanePath::sse2: exactTemperaturesSse2(H, n, density, T); return;
#endif
    default: exactTemperatureEach(H, T, n, density);
    }
}

} // namespace tovrik::termo
