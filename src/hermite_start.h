// Starts for Newton's method on a rising curve h(t): the curve's roots at evenly
// spaced values of h and its slopes dt/dh there, joined by cubic Hermite
// interpolation. A start only saves steps; the method's own test decides the root.
#ifndef TOVRIK_HERMITE_START_H
#define TOVRIK_HERMITE_START_H

#include <algorithm>
#include <array>

namespace tovrik {

template <int knots>
class HermiteStart {
    static_assert(knots >= 2, "a table joins at least two knots");

  public:
    // The curve from h = `bottom` to h = `top`; root(h) gives the t of h, exactly, and
    // slope(t) the curve's dh/dt at t. Made once, before any start is asked for.
    template <class Root, class Slope>
    HermiteStart(double bottom, double top, Root root, Slope slope)
        : bottom_(bottom), spacing_((top - bottom) / (knots - 1))
    {
        for (int i = 0; i < knots; ++i) {
            const double h = bottom_ + i * spacing_;
            t_[i] = root(h);
            slope_[i] = spacing_ / slope(t_[i]);
        }
    }

    // The start for h, from the knots on either side of it (the end pieces reach on
    // beyond the table's ends).
    double operator()(double h) const
    {
        const double u = (h - bottom_) / spacing_;
        const int i = std::clamp(static_cast<int>(u), 0, knots - 2);
        const double x = u - i;
        const double x2 = x * x;
        const double x3 = x2 * x;
        return (2.0 * x3 - 3.0 * x2 + 1.0) * t_[i] + (x3 - 2.0 * x2 + x) * slope_[i] +
               (3.0 * x2 - 2.0 * x3) * t_[i + 1] + (x3 - x2) * slope_[i + 1];
    }

    // h at the table's cold end.
    double bottom() const { return bottom_; }
    // What operator() reads, for a form of it in vector lanes that repeats it operation
    // for operation: h between knots, and knot i's root and scaled slope.
    double spacing() const { return spacing_; }
    double root(int i) const { return t_[i]; }
    double scaledSlope(int i) const { return slope_[i]; }

  private:
    double bottom_;  // h at the first knot
    double spacing_; // h between knots
    std::array<double, knots> t_;
    std::array<double, knots> slope_; // dt/dh times the knots' spacing
};

} // namespace tovrik

#endif
