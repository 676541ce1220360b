#include "serve/run_service.h"

#include <algorithm>

namespace frysetunnel {
namespace {

// The bytes of temperature fields that a finished run holds.
std::size_t fieldBytes(const RunRecord& run)
{
    const std::shared_ptr<const RunResults> results = run.result();
    const BatchResults* batch = results ? std::get_if<BatchResults>(&results->operation) : nullptr;
    return batch ? batch->fields.temperatures.size() * sizeof(double) : 0;
}

// Every product's field at every step, which the page shows any of; none for a
// push-through run, whose trolleys move between positions and keep no fields.
FieldChoice shownFields(const Scenario& scenario)
{
    FieldChoice choice;
    if (!keepsFields(scenario)) return choice;
    choice.products = FieldChoice::Products::all;
    choice.everyStep = true;
    return choice;
}

} // namespace

RunService::RunService(JobQueue& jobs, const RunServiceLimits& limits, std::uint64_t firstId, RunFinished finished)
    : jobs_(jobs), limits_(limits),
      shelfThreads_(std::max(1, processorsAllowed() / static_cast<int>(std::max(1u, limits.jobs)))),
      finished_(std::move(finished)), nextId_(firstId)
{
}

std::shared_ptr<RunRecord> RunService::submit(const Scenario& scenario)
{
    std::lock_guard lock(mutex_);
    if (queuedLocked() >= limits_.queued) return nullptr;
    auto run = std::make_shared<RunRecord>(nextId_, scenario);
    // The job holds its record alone, and this service for as long as the queue runs.
    if (!jobs_.onPool(run, [this, &job = *run] { this->run(job); })) return nullptr;
    ++nextId_;
    kept_.emplace(run->id(), run);
    forgetOldRunsLocked();
    return run;
}

std::shared_ptr<RunRecord> RunService::find(std::uint64_t id) const
{
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(id);
    return it == kept_.end() ? nullptr : it->second;
}

void RunService::forget(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    const auto it = kept_.find(id);
    if (it != kept_.end() && it->second->finished()) kept_.erase(it);
}

std::vector<std::shared_ptr<RunRecord>> RunService::runs() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<RunRecord>> all;
    for (const auto& [id, run] : kept_) all.push_back(run);
    return all;
}

RunControl RunService::controlFor(const Scenario& scenario) const
{
    RunControl shown;
    shown.threads = defaultThreads(scenario, shelfThreads_);
    shown.fields = shownFields(scenario);
    // A served run keeps every field at every step: one run may take at most what all
    // kept runs together may hold, so that a big tunnel cannot take the server's memory.
    shown.memoryLimit = limits_.keptBytes;
    return shown;
}

std::vector<Message> RunService::checkMemory(const Scenario& scenario) const
{
    return checkRunMemory(scenario, controlFor(scenario));
}

void RunService::run(RunRecord& run)
{
    RunResults results = runScenario(run.scenario(), run.control(controlFor(run.scenario())));
    const bool stopped = results.summary.stopped;
    {
        // Finished and the oldest forgotten in one step, so that no reader sees more
        // finished runs kept than the limit.
        std::lock_guard lock(mutex_);
        run.finish(std::move(results), stopped);
        forgetOldRunsLocked();
    }
    if (finished_) finished_(run);
}

std::size_t RunService::queuedLocked() const
{
    return static_cast<std::size_t>(std::count_if(kept_.begin(), kept_.end(), [](const auto& entry) {
        return entry.second->status().state == JobState::queued;
    }));
}

void RunService::forgetOldRunsLocked()
{
    // Finished runs, oldest first, go while there are too many or they hold too much;
    // the newest finished run stays, however large, so that its client can read it.
    std::size_t finishedRuns = 0, bytes = 0;
    for (const auto& [id, run] : kept_) {
        if (run->finished()) {
            ++finishedRuns;
            bytes += fieldBytes(*run);
        }
    }
    for (auto it = kept_.begin();
         it != kept_.end() && finishedRuns > 1 && (finishedRuns > limits_.keptRuns || bytes > limits_.keptBytes);) {
        if (!it->second->finished()) {
            ++it;
            continue;
        }
        --finishedRuns;
        bytes -= fieldBytes(*it->second);
        it = kept_.erase(it);
    }
}

} // namespace frysetunnel
