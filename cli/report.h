// The report of a run for people: the scenario in a few lines, the freezing time,
// a table of the products, the exit air, the slowest product and the load.
#ifndef FRYSETUNNEL_REPORT_H
#define FRYSETUNNEL_REPORT_H

#include <string>
#include <string_view>

#include "layer.h"

namespace frysetunnel {

// `source` names where the scenario came from: a file name, or the default tunnel.
std::string formatReport(const Scenario& scenario, std::string_view source, const RunResults& results);

// The report's lines on the search for the shortest push interval.
std::string formatSearch(const ShortestInterval& search);

// The report's paragraph on a run that broke down: where its values became NaN or
// infinite, and that nothing after that means anything.
std::string breakdownText(const Summary& summary, const Breakdown& breakdown);
// The report's note on air speeds that differ under a fixed surface coefficient; ""
// when they do not.
std::string speedNote(const BatchSummary& summary);

// Kelvin to degrees Celsius.
double celsius(double kelvin);

} // namespace frysetunnel

#endif
