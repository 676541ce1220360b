// The figures a product's freezing is judged by, from the temperature series at its
// centre and at its surface. The freezing rate is the International Institute of
// Refrigeration's (Recommendations for the processing and handling of frozen foods,
// IIR, Paris, 3rd edition 1986): the least distance from the surface to the thermal
// centre over the time from the surface reaching 0 °C to the thermal centre reaching
// 10 K below its initial freezing point, in cm/h.
#ifndef TOVRIK_SCENARIO_QUALITY_H
#define TOVRIK_SCENARIO_QUALITY_H

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "scenario/results.h"

namespace tovrik::scenario {

// -18 °C, K: the temperature of frozen storage, which a frozen product's centre is to reach.
inline constexpr double frozenStoreTemperature = 255.15;

// The freezing rate's definition, as the outputs state it.
inline constexpr std::string_view freezingRateDefinition =
    "the least distance from the surface to the thermal centre over the time from the surface reaching 0 °C to "
    "the thermal centre reaching 10 K below its initial freezing point, in cm/h (International Institute of "
    "Refrigeration, Recommendations for the processing and handling of frozen foods, 3rd edition, 1986)";

// The first time a series of temperatures `values`, K, at the ends of steps `seconds`
// reached `target` K, taken linearly between the ends of the two steps around it;
// none when it never did. A series at or below `target` from its start reached it at
// its first time.
std::optional<double> timeReaching(std::span<const std::int32_t> seconds, std::span<const double> values,
                                   double target);

// The quality figures of one product from its centre's and surface's temperatures at
// the ends of steps `seconds`, K, with its `centreDepth`, m, and initial `freezingPoint`, K.
ProductQuality productQuality(std::span<const std::int32_t> seconds, std::span<const double> centre,
                              std::span<const double> surface, double centreDepth, double freezingPoint);

// The tunnel's worst of the figures of `products`.
void findWorst(QualityFigures& figures);

} // namespace tovrik::scenario

#endif
