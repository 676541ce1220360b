// The runs of frysetunnel serve as the page lists them: every run that finished, with
// the settings it changed from the scenario the server opened with and the figures it
// gave, kept in the server's store after its results are forgotten, until it is deleted.
#ifndef FRYSETUNNEL_RUN_HISTORY_H
#define FRYSETUNNEL_RUN_HISTORY_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "layer.h"
#include "serve/run_service.h"
#include "serve/store.h"

namespace frysetunnel {

class RunHistory {
  public:
    // `start` is the scenario the server opened with, `source` where it came from.
    RunHistory(Store& store, const Scenario& start, std::string source);

    // Adds a finished run once.
    void record(const RunRecord& run);
    // What the summary of `run` names as its source: a run of the scenario the server
    // opened with names it as frysetunnel run would.
    std::string sourceOf(const RunRecord& run) const;
    // Every entry, oldest first, with its figures but without scenario or summary.
    nlohmann::json list() const;
    // Every search of the shortest push interval kept, oldest first, as the list shows
    // it: its id, state, the settings it changed, how the search went (shortest_s,
    // runs, stopped) and the figures of the run at the interval found.
    nlohmann::json searches() const;
    // The whole entry of run `id`: also its scenario, its summary and the report's notes.
    std::optional<nlohmann::json> entry(std::uint64_t id) const;
    // False when there was no such entry.
    bool erase(std::uint64_t id);

  private:
    Store& store_;
    const Scenario start_;
    const nlohmann::json startJson_; // scenarioJson(start_)
    const std::string source_;
    std::mutex mutex_;
    std::set<std::uint64_t> done_; // recorded once in this session, deleted or not
};

// The settings in which `scenario` differs from `from` (both as scenarioJson gives
// them): [{"key": "produkt.Hoyde", "value": 0.05, "from": 0.1}, ...], the overrides
// as one entry "hastighet.unntak".
nlohmann::json differingSettings(const nlohmann::json& scenario, const nlohmann::json& from);

} // namespace frysetunnel

#endif
