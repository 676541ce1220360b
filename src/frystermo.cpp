#include "frystermo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "curve_fits.h"
#include "exact_inverse.h"
#include "frysmatte.h"
#include "warnings.h"

namespace tovrik::termo {
namespace {

// A polynomial sum c_n x^n + ... + c_1 x + c_0, coefficients from the highest power
// down. Each power of 2 and more is the double nearest to the exact power, and the
// terms are added from the highest down, then c_1 x, then c_0: the fits were made
// that way, and the order shows in the last bits.
template <class P, std::size_t N>
TOVRIK_INNE double polynomMed(const std::array<double, N>& c, double x)
{
    static_assert(N >= 3, "a fit has at least a square term");
    constexpr int grad = N - 1;
    double potens[grad + 1];
    matte::potenser<P, grad>(x, potens);
    double sum = c[0] * potens[grad];
    for (std::size_t k = 1; k + 2 < N; ++k) {
        sum = sum + c[k] * potens[grad - k];
    }
    sum = sum + c[N - 2] * x;
    return sum + c[N - 1];
}

template <std::size_t N>
TOVRIK_MED_FMA double polynomMedFma(const std::array<double, N>& c, double x)
{
    return polynomMed<matte::medFma>(c, x);
}

template <std::size_t N>
double polynom(const std::array<double, N>& c, double x)
{
    return matte::brukerFma() ? polynomMedFma(c, x) : polynomMed<matte::medDekker>(c, x);
}

// The derivative of the polynomial c at x by Horner's rule. It only guides Newton's
// steps towards a root, so its last bits do not show in any result.
template <std::size_t N>
double derivert(const std::array<double, N>& c, double x)
{
    double d = 0.0;
    for (std::size_t k = 0; k + 1 < N; ++k) d = d * x + c[k] * static_cast<double>(N - 1 - k);
    return d;
}

// The t in [a, b] at which the rising polynomial c reaches h: Newton's method from
// `start`, kept inside a bracket of the root that every step narrows, with a halving
// where a step would leave it. A Newton step that moves t by less than 2^-30 of
// itself is the last: it started that near the root, and each step doubles the
// correct bits, so it ends within the polynomial's own rounding of it (its terms
// cancel to about 1e-12 of h), as near as more steps could bring it.
template <std::size_t N>
double rotIStykke(const std::array<double, N>& c, double h, double a, double b, double start)
{
    double under = a;
    double over = b;
    double t = std::clamp(start, a, b);
    for (int runde = 0; runde < 100; ++runde) {
        const double f = polynom(c, t) - h;
        if (f == 0.0) return t;
        if (f > 0.0) over = t;
        else under = t;
        double neste = t - f / derivert(c, t);
        const bool newton = neste > under && neste < over;
        if (!newton) neste = under + (over - under) / 2;
        const double steg = std::fabs(neste - t);
        if ((newton && steg <= 0x1p-30 * std::fabs(t)) || steg <= 0x1p-50 * std::fabs(t)) return neste;
        t = neste;
    }
    return t;
}

// Starts for rotIStykke on one curved piece of the enthalpy, from the piece's own
// roots at 1024 evenly spaced enthalpies and its slopes dt/dh = 1/p'(t) there: cubic
// Hermite interpolation between two of them lies within 1e-7 K of the root (5e-9 K
// on piece 2), so one Newton step, or two, ends there. Made once, from the piece alone.
template <std::size_t N>
class StartTabell {
  public:
    StartTabell(const std::array<double, N>& c, double a, double b)
        : c_(c), a_(a), b_(b),
          start_(polynom(c, a), polynom(c, b), [&](double h) { return rotIStykke(c, h, a, b, temperaturAvEntalpi(h)); },
                 [&](double t) { return derivert(c, t); })
    {
    }

    // The root at h, from the knots on either side of it.
    double rot(double h) const { return rotIStykke(c_, h, a_, b_, start_(h)); }
    // The enthalpy at the piece's cold end, kJ/kg.
    double bunn() const { return start_.bottom(); }
    const HermiteStart<inverseKnots>& starts() const { return start_; }

  private:
    const std::array<double, N>& c_;
    double a_;
    double b_;
    HermiteStart<inverseKnots> start_;
};

// The straight line below -80 C turned round: its t for h, kJ/kg, in the order of
// operations that undoes entalpiDel4.
double entalpiDel4Invers(double h)
{
    return (h + 379.4651) * (-193.14999999999998) / (-349.81489999999997) - 80.0;
}

const StartTabell<entalpiDel2.size()>& piece2Roots()
{
    static const StartTabell<entalpiDel2.size()> table(entalpiDel2, -16.42, frysepunkt);
    return table;
}

const StartTabell<entalpiDel3.size()>& piece3Roots()
{
    static const StartTabell<entalpiDel3.size()> table(entalpiDel3, -80.0, -16.42);
    return table;
}

} // namespace

const InverseStarts& inverseStarts()
{
    static const InverseStarts starts{piece2Roots().starts(), piece3Roots().starts()};
    return starts;
}

// Each piece applies when t lies strictly above its lower bound, tried from the
// warmest down, so a breakpoint falls into the colder piece. A NaN passes every
// test untaken and comes back as a NaN, without a warning.
double spesifikkEntalpi(double t, const WarningSink& varsler)
{
    if (t > frysepunkt) return (t + 2.2) * entalpiStigningUfrosset;
    if (t > -16.42) return polynom(entalpiDel2, t);
    if (t > -80.0) return polynom(entalpiDel3, t);
    if (t > absoluttNull) return entalpiDel4(t);
    if (t <= absoluttNull) {
        varsler.warn("Feil temperaturen er under det absolutte null punkt!!!");
        return entalpiDel4(absoluttNull);
    }
    return t;
}

double spesifikkVarmekapasitet(double t, const WarningSink& varsler)
{
    if (t > frysepunkt) return varmekapasitetUfrosset;
    if (t > -4.583) return polynom(varmekapasitetDel2, t);
    if (t > -14.5844) return polynom(varmekapasitetDel3, t);
    if (t > -45.5645) return polynom(varmekapasitetDel4, t);
    if (t > absoluttNull) return polynom(varmekapasitetDel5, t);
    if (t <= absoluttNull) {
        varsler.warn("Temperaturen er under det absolutte nullpunktet CP.  ");
        return polynom(varmekapasitetDel5, absoluttNull);
    }
    return t;
}

double varmeledningsevne(double t)
{
    if (t > frysepunkt) return polynom(ledningsevneDel1, t);
    if (t > -13.053) return polynom(ledningsevneDel2, t);
    return polynom(ledningsevneDel3, t);
}

double temperaturAvEntalpi(double h)
{
    if (h > 0.0) return h / entalpiStigningUfrosset - 2.2;
    if (h > -175.27) return polynom(temperaturDel2, h);
    if (h > -280.86) return polynom(temperaturDel3, h);
    if (h > -397.37) return polynom(temperaturDel4, h);
    return polynom(temperaturDel5, h);
}

double spesifikkEntalpiKontinuerlig(double t, const WarningSink& varsler)
{
    if (t > frysepunkt) return (t + 2.2) * entalpiStigningUfrosset - entalpisprangVedFrysepunktet;
    return spesifikkEntalpi(t, varsler);
}

// Piece by piece from the warmest down, each piece's range of h being the values it
// takes between its joins. At -16.42 C piece 3 ends 0.0013 kJ/kg above where piece 2
// begins, so an h in that overlap has a temperature in piece 2; at -80 C the pieces
// meet to within 0.00002 kJ/kg, and an h between them takes -80 C.
double temperaturAvEntalpiEksakt(double h)
{
    if (h > -entalpisprangVedFrysepunktet) {
        return (h + entalpisprangVedFrysepunktet) / entalpiStigningUfrosset - 2.2;
    }
    static const StartTabell<entalpiDel2.size()>& del2 = piece2Roots();
    static const StartTabell<entalpiDel3.size()>& del3 = piece3Roots();
    if (h > del2.bunn()) return del2.rot(h);
    if (h > del3.bunn()) return del3.rot(h);
    return std::min(entalpiDel4Invers(h), -80.0);
}

} // namespace tovrik::termo
