#include "stability.h"

#include <algorithm>

namespace tovrik {

double fixedTableStabilityNumber(const Grid& grid, const PropertyModel& properties, double coldestAir,
                                 double longestStep)
{
    const double cell = std::min(grid.cellHeights()[1], grid.cellWidths()[1]);
    return properties.conductivity(coldestAir) * longestStep / (properties.heatCapacity(coldestAir) * cell * cell);
}

} // namespace tovrik
