#include "serve/interval_service.h"

namespace frysetunnel {

namespace {

const char* stateName(IntervalSearchRecord::State state)
{
    switch (state) {
    case IntervalSearchRecord::State::queued: return "queued";
    case IntervalSearchRecord::State::running: return "running";
    case IntervalSearchRecord::State::done: return "done";
    case IntervalSearchRecord::State::stopped: return "stopped";
    case IntervalSearchRecord::State::failed: return "failed";
    }
    return "failed";
}

// What the summary of a served search names as its source.
constexpr std::string_view pageSource = "the page";

} // namespace

nlohmann::json IntervalSearchRecord::json() const
{
    std::lock_guard lock(mutex_);
    nlohmann::json out = {{"id", id_}, {"state", stateName(state_)}};
    if (progress_) {
        out["step"] = progress_->steg;
        out["seconds"] = progress_->seconds;
        // The bracketing batch runs have no cycle.
        out["cycle"] = progress_->cycle;
    }
    if (!result_.is_null()) out.update(result_);
    if (!error_.empty()) out["error"] = error_;
    return out;
}

bool IntervalSearchRecord::finished() const
{
    std::lock_guard lock(mutex_);
    return state_ != State::queued && state_ != State::running;
}

void IntervalSearchRecord::start()
{
    std::lock_guard lock(mutex_);
    state_ = State::running;
}

void IntervalSearchRecord::progress(const StepProgress& p)
{
    std::lock_guard lock(mutex_);
    progress_ = p;
}

void IntervalSearchRecord::finish(const ShortestInterval& search)
{
    nlohmann::json result = {{"shortestInterval", shortestIntervalJson(search)}};
    if (search.atShortest) result["summary"] = summaryJson(scenarioAtShortest(scenario_, search), pageSource, *search.atShortest);
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    state_ = search.stopped ? State::stopped : State::done;
}

void IntervalSearchRecord::fail(std::string error)
{
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
    state_ = State::failed;
}

std::shared_ptr<IntervalSearchRecord> IntervalService::start(const Scenario& scenario)
{
    std::lock_guard lock(mutex_);
    std::size_t going = 0;
    for (const auto& [id, search] : searches_) going += search->finished() ? 0 : 1;
    if (shuttingDown_ || going >= maxRunning) return nullptr;
    auto search = std::make_shared<IntervalSearchRecord>(nextId_++, scenario);
    searches_.emplace(search->id(), search);
    // Forget the oldest ended searches beyond those kept.
    for (auto at = searches_.begin(); searches_.size() > kept + going + 1 && at != searches_.end();) {
        at = at->second->finished() ? searches_.erase(at) : std::next(at);
    }
    // The job holds the record alone, so that it may outlive this service.
    pool_.submit([search, threads = shelfThreads_](RunInstance&) {
        if (search->stopRequested()) {
            ShortestInterval never;
            never.stopped = true;
            return search->finish(never);
        }
        search->start();
        RunControl control;
        control.threads = threads;
        control.progress = [&search](const StepProgress& p) {
            search->progress(p);
            return !search->stopRequested();
        };
        try {
            search->finish(findShortestInterval(search->scenario(), control));
        } catch (const std::exception& e) {
            search->fail(e.what());
        }
    });
    return search;
}

std::shared_ptr<IntervalSearchRecord> IntervalService::find(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    const auto at = searches_.find(id);
    return at == searches_.end() ? nullptr : at->second;
}

void IntervalService::shutdown()
{
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    for (const auto& [id, search] : searches_) search->requestStop();
}

} // namespace frysetunnel
