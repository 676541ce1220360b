// Inside the scenario layer: a scan of TOML text for nesting too deep to parse.
#ifndef TOVRIK_SCENARIO_TOML_NESTING_H
#define TOVRIK_SCENARIO_TOML_NESTING_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovrik::scenario::detail {

// Where a TOML text nests arrays and tables, or chains the parts of a dotted key,
// deeper than maxNesting, or opens a table header without a name, found without
// parsing it: the line and what is wrong, or none.
std::optional<std::pair<int, std::string>> nestingProblem(std::string_view text);

} // namespace tovrik::scenario::detail

#endif
