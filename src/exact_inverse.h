// The tables of roots from which the exact inverse of the continuous enthalpy
// (termo::temperaturAvEntalpiEksakt) starts Newton's method on the enthalpy's two
// curved pieces: shared by the inverse of one enthalpy (frystermo.cpp) and that of a
// line of nodes (line_curves.cpp), so that both start every node from the same double.
#ifndef TOVRIK_EXACT_INVERSE_H
#define TOVRIK_EXACT_INVERSE_H

#include "hermite_start.h"

namespace tovrik::termo {

// Knots in each table of roots.
inline constexpr int inverseKnots = 1024;

struct InverseStarts {
    const HermiteStart<inverseKnots>& piece2; // entalpiDel2, -16.42 .. -2.2 C
    const HermiteStart<inverseKnots>& piece3; // entalpiDel3, -80 .. -16.42 C
};

// The two tables, made on the first call from any thread.
const InverseStarts& inverseStarts();

} // namespace tovrik::termo

#endif
