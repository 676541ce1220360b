// Whether the three-level scheme on the fixed step table stays stable for a product,
// decided before the run. The scheme is implicit, but its heat capacity and
// conductances are taken at the middle level and the enthalpy correction is applied
// onto the level two steps back; where a step is long against the time heat takes to
// cross one cell, a node near the freezing point swings from step to step with a
// growing amplitude and the run breaks down.
//
// The measure is a Fourier number of the smallest cell and the longest step,
//
//   M = k dt / (C dx^2),
//
// with k the conductivity and C the volumetric apparent heat capacity of the product
// at the coldest air of the run (where k is largest and the frozen C smallest), dt
// the longest step of the table (350 s) and dx the smallest interior cell, across the
// height or the width. Scanning products 2 mm to 0.3 m high and 1 cm to 2 m wide with
// surface coefficients of 5 to 200 W/(m2 K) in constant air: at -35 C no run with M
// below 64 broke down or swung by more than 0.01 K from one step to the next after its
// first minute, at -40 C none below 33 and at -55 C none below 39; every breakdown had
// M above 140. The default product has M = 4.1, the 6 mm product 650. (Thick products
// that are still freezing after 60 h in air of -20 C and warmer swing by up to 2 K at
// M below 1: that comes from the enthalpy curve's step at -2.2 C, which a temperature
// cannot hold, not from the step length.)
#ifndef TOVRIK_STABILITY_H
#define TOVRIK_STABILITY_H

#include "grid.h"
#include "properties.h"

namespace tovrik {

// The largest M at which the fixed table is taken to be stable: below every swing of
// the scan above.
inline constexpr double stableFixedTableLimit = 30;

// M of a product on `grid` with `properties`, in air that gets as cold as `coldestAir`
// K, for steps up to `longestStep` s.
double fixedTableStabilityNumber(const Grid& grid, const PropertyModel& properties, double coldestAir,
                                 double longestStep);

} // namespace tovrik

#endif
