// The runs of one serve session as the page lists them: every run that finished,
// with the settings it changed from the scenario the server opened with and the
// figures it gave, kept after its results are forgotten, until it is deleted.
#ifndef FRYSETUNNEL_RUN_HISTORY_H
#define FRYSETUNNEL_RUN_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "layer.h"
#include "serve/run_service.h"

namespace frysetunnel {

class RunHistory {
  public:
    // Entries beyond this many forget the oldest (a few KB each).
    static constexpr std::size_t capacity = 200;

    explicit RunHistory(const Scenario& start);

    // Adds a finished run once; `source` names its scenario as its summary does.
    void record(const RunRecord& run, const std::string& source);
    // Every entry, oldest first, with its figures but without scenario or summary.
    nlohmann::json list() const;
    // The whole entry of run `id`: also its scenario, its summary and the report's notes.
    std::optional<nlohmann::json> entry(std::uint64_t id) const;
    // False when there was no such entry.
    bool erase(std::uint64_t id);

  private:
    const nlohmann::json start_; // scenarioJson of the scenario the server opened with
    mutable std::mutex mutex_;
    std::map<std::uint64_t, nlohmann::json> entries_;
    std::set<std::uint64_t> done_; // recorded once, deleted or not
};

// The settings in which `scenario` differs from `from` (both as scenarioJson gives
// them): [{"key": "produkt.Hoyde", "value": 0.05, "from": 0.1}, ...], the overrides
// as one entry "hastighet.unntak".
nlohmann::json differingSettings(const nlohmann::json& scenario, const nlohmann::json& from);

} // namespace frysetunnel

#endif
