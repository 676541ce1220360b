#include "serve/interval_service.h"

namespace frysetunnel {

namespace {

// What the summary of a served search names as its source.
constexpr std::string_view pageSource = "the page";

// A search that never ran: stopped before it started.
const ShortestInterval neverRan = [] {
    ShortestInterval never;
    never.stopped = true;
    return never;
}();

} // namespace

nlohmann::json IntervalSearchRecord::json() const
{
    const JobStatus now = status();
    nlohmann::json out = {{"id", id_}, {"state", jobStateName(now.state)}, {"scenario", scenarioJson(scenario_)}};
    if (now.step) {
        out["step"] = now.step->steg;
        out["seconds"] = now.step->seconds;
        // The bracketing batch runs have no cycle.
        out["cycle"] = now.step->cycle;
    }
    const std::shared_ptr<const ShortestInterval> search = result();
    if (tovrik::scenario::finished(now.state) && now.state != JobState::failed) {
        out["shortestInterval"] = shortestIntervalJson(search ? *search : neverRan);
        if (search && search->atShortest) {
            out["summary"] = summaryJson(scenarioAtShortest(scenario_, *search), pageSource, *search->atShortest);
        }
    }
    if (!now.error.empty()) out["error"] = now.error;
    return out;
}

std::shared_ptr<IntervalSearchRecord> IntervalService::start(const Scenario& scenario)
{
    std::lock_guard lock(mutex_);
    std::size_t going = 0;
    for (const auto& [id, search] : searches_) going += search->finished() ? 0 : 1;
    if (going >= maxRunning) return nullptr;
    auto search = std::make_shared<IntervalSearchRecord>(nextId_, scenario);
    // The job holds its record and the store alone, so that it may outlive this service.
    const bool queued = jobs_.onPool(search, [&search = *search, &store = store_, threads = shelfThreads_] {
        RunControl control;
        control.threads = defaultThreads(search.scenario(), threads);
        ShortestInterval found = findShortestInterval(search.scenario(), search.control(control));
        const bool stopped = found.stopped;
        search.finish(std::move(found), stopped);
        store.addSearch(search.id(), search.json());
    });
    if (!queued) return nullptr;
    ++nextId_;
    searches_.emplace(search->id(), search);
    // Forget the oldest ended searches beyond those kept.
    for (auto at = searches_.begin(); searches_.size() > kept + going + 1 && at != searches_.end();) {
        at = at->second->finished() ? searches_.erase(at) : std::next(at);
    }
    return search;
}

std::shared_ptr<IntervalSearchRecord> IntervalService::find(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    const auto at = searches_.find(id);
    return at == searches_.end() ? nullptr : at->second;
}

} // namespace frysetunnel
