#include "serve/run_service.h"

#include <algorithm>
#include <exception>

namespace frysetunnel {

const char* stateName(RunRecord::State state)
{
    switch (state) {
    case RunRecord::State::queued: return "queued";
    case RunRecord::State::running: return "running";
    case RunRecord::State::done: return "done";
    case RunRecord::State::stopped: return "stopped";
    case RunRecord::State::failed: return "failed";
    }
    return "failed";
}

bool finished(RunRecord::State state)
{
    return state == RunRecord::State::done || state == RunRecord::State::stopped ||
           state == RunRecord::State::failed;
}

RunRecord::Snapshot RunRecord::snapshot() const
{
    std::lock_guard lock(mutex_);
    return snapshot_;
}

RunRecord::Snapshot RunRecord::waitForChange(std::uint64_t version, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout,
                      [&] { return snapshot_.version != version || finished(snapshot_.state); });
    return snapshot_;
}

std::shared_ptr<const RunResults> RunRecord::results() const
{
    std::lock_guard lock(mutex_);
    return results_;
}

void RunRecord::start()
{
    std::lock_guard lock(mutex_);
    snapshot_.state = State::running;
    changedLocked();
}

void RunRecord::progress(const StepProgress& p)
{
    std::lock_guard lock(mutex_);
    snapshot_.progress = p;
    changedLocked();
}

void RunRecord::finish(std::shared_ptr<const RunResults> results)
{
    std::lock_guard lock(mutex_);
    snapshot_.state = results && !results->summary.stopped ? State::done : State::stopped;
    results_ = std::move(results);
    changedLocked();
}

void RunRecord::fail(std::string error)
{
    std::lock_guard lock(mutex_);
    snapshot_.state = State::failed;
    snapshot_.error = std::move(error);
    changedLocked();
}

void RunRecord::changedLocked()
{
    ++snapshot_.version;
    changed_.notify_all();
}

namespace {

// The bytes of temperature fields that a finished run holds.
std::size_t fieldBytes(const RunRecord& run)
{
    const std::shared_ptr<const RunResults> results = run.results();
    const BatchResults* batch = results ? std::get_if<BatchResults>(&results->operation) : nullptr;
    return batch ? batch->fields.temperatures.size() * sizeof(double) : 0;
}

// Every product's field at every step, which the page shows any of; none for a
// push-through run, whose trolleys move between positions and keep no fields.
FieldChoice shownFields(const Scenario& scenario)
{
    FieldChoice choice;
    if (scenario.pushThrough()) return choice;
    choice.products = FieldChoice::Products::all;
    choice.everyStep = true;
    return choice;
}

} // namespace

RunService::RunService(const RunServiceLimits& limits)
    : limits_(limits), shelfThreads_(std::max(1, coreCount() / static_cast<int>(std::max(1u, limits.jobs)))),
      pool_(std::max(1u, limits.jobs))
{
}

RunService::~RunService()
{
    drain();
}

void RunService::drain()
{
    shutdown();
    pool_.wait();
}

std::shared_ptr<RunRecord> RunService::submit(const Scenario& scenario)
{
    std::lock_guard lock(mutex_);
    if (shuttingDown_ || queue_.size() >= limits_.queued) return nullptr;
    auto run = std::make_shared<RunRecord>(nextId_, scenario);
    // The job waits for this lock before it looks at the queue.
    pool_.submit([this](RunInstance& instance) { runNext(instance); });
    ++nextId_;
    queue_.push_back(run);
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
    if (it != kept_.end() && finished(it->second->snapshot().state)) kept_.erase(it);
}

std::vector<std::shared_ptr<RunRecord>> RunService::runs() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<RunRecord>> all;
    for (const auto& [id, run] : kept_) all.push_back(run);
    return all;
}

void RunService::shutdown()
{
    std::lock_guard lock(mutex_);
    shuttingDown_ = true;
    for (const auto& [id, run] : kept_) run->requestStop();
}

void RunService::runNext(RunInstance& instance)
{
    const std::shared_ptr<RunRecord> run = next();
    if (!run) return;
    std::shared_ptr<const RunResults> results;
    std::string error;
    try {
        results = runOn(*run, instance);
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Finished and the oldest forgotten in one step, so that no reader sees more
    // finished runs kept than the limit.
    std::lock_guard lock(mutex_);
    if (results) run->finish(std::move(results));
    else run->fail(std::move(error));
    forgetOldRunsLocked();
}

std::shared_ptr<RunRecord> RunService::next()
{
    std::lock_guard lock(mutex_);
    while (!queue_.empty()) {
        std::shared_ptr<RunRecord> run = queue_.front();
        queue_.pop_front();
        // A run stopped while it waited, or whose client left, never takes an instance.
        if (!run->stopRequested()) return run;
        run->finish(nullptr);
        forgetOldRunsLocked();
    }
    return nullptr;
}

std::shared_ptr<const RunResults> RunService::runOn(RunRecord& run, RunInstance& instance)
{
    run.start();
    RunControl control;
    control.threads = shelfThreads_;
    control.fields = shownFields(run.scenario());
    // A served run keeps every field at every step: one run may take at most what all
    // kept runs together may hold, so that a big tunnel cannot take the server's memory.
    control.memoryLimit = limits_.keptBytes;
    control.progress = [&run](const StepProgress& p) {
        run.progress(p);
        return !run.stopRequested();
    };
    return std::make_shared<const RunResults>(instance.run(run.scenario(), control));
}

void RunService::forgetOldRunsLocked()
{
    // Finished runs, oldest first, go while there are too many or they hold too much;
    // the newest finished run stays, however large, so that its client can read it.
    std::size_t finishedRuns = 0, bytes = 0;
    for (const auto& [id, run] : kept_) {
        if (finished(run->snapshot().state)) {
            ++finishedRuns;
            bytes += fieldBytes(*run);
        }
    }
    for (auto it = kept_.begin();
         it != kept_.end() && finishedRuns > 1 && (finishedRuns > limits_.keptRuns || bytes > limits_.keptBytes);) {
        if (!finished(it->second->snapshot().state)) {
            ++it;
            continue;
        }
        --finishedRuns;
        bytes -= fieldBytes(*it->second);
        it = kept_.erase(it);
    }
}

} // namespace frysetunnel
