// The JSON values of frysetunnel serve's API that the layer's own forms do not give:
// the parameter table and the foods for the form, messages, the progress of a run, the series the
// page charts and one temperature field.
#ifndef FRYSETUNNEL_API_JSON_H
#define FRYSETUNNEL_API_JSON_H

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layer.h"
#include "serve/run_service.h"

namespace frysetunnel {

// Every scalar setting with its table, key, unit, meaning, kind and built-in value,
// and a choice's values with their labels.
nlohmann::json settingsJson();
// The built-in list of foods, each with its name, description, source and its
// composition under the keys of [sammensetning].
nlohmann::json foodsJson();
// The built-in packaging materials of [[emballasje.*]] materiale, each with its name,
// conductivity and the source of it.
nlohmann::json materialsJson();
// Each message with its severity, dotted key, text, and the line frysetunnel prints.
nlohmann::json messagesJson(const std::vector<Message>& messages);
// The state of a run and, once it has one, its last computed step (and its cycle in a
// push-through run).
nlohmann::json runJson(const RunRecord& run, const JobStatus& snapshot);
// Per trolley, the warmest interior node of its slowest product and the air that
// product meets, and the tunnel's load, at every computed step; for a push-through
// run, the series of its last cycle, as the summary gives them.
nlohmann::json chartSeriesJson(const RunResults& results);

// The files a run of `scenario` with the id `id` gives, one for each of a writer of
// one file and one for each file of a writer of a directory: under "downloads", each
// with its text for a link, its address and its file name.
nlohmann::json downloadsJson(const Scenario& scenario, std::uint64_t id);

// One product's temperature field at one step, by trolley, shelf and step.
struct FieldAddress {
    int vogn = 0;
    int hylle = 0;
    int steg = 0;
};
// The field at `where` with the positions of its nodes, or none when the run did not
// read it (no such product, or a step after the end).
std::optional<nlohmann::json> fieldJson(const RunResults& results, const FieldAddress& where);

} // namespace frysetunnel

#endif
