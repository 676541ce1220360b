#include "stability.h"

#include <algorithm>

namespace tovrik {

double fixedTableStabilityNumber(const Grid& grid, const PropertyModel& properties, double coldestAir,
                                 double longestStep)
{
    // The smallest first interior cell along any axis.
    const GridTables t = grid.tables();
    double cell = t.cells[0][1];
    for (int a = 1; a < t.shape.axes; ++a) cell = std::min(cell, t.cells[a][1]);
    return properties.conductivity(coldestAir) * longestStep / (properties.heatCapacity(coldestAir) * cell * cell);
}

} // namespace tovrik
