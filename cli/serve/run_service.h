// The runs of frysetunnel serve: the layer's pool of model instances, which takes runs
// from a bounded queue, each run followed step by step and stoppable, and the results of a
// bounded number of recent runs kept for the page to read.
#ifndef FRYSETUNNEL_RUN_SERVICE_H
#define FRYSETUNNEL_RUN_SERVICE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "layer.h"

namespace frysetunnel {

// One run, from the moment it is accepted until it is no longer kept.
class RunRecord {
  public:
    enum class State { queued, running, done, stopped, failed };

    RunRecord(std::uint64_t id, Scenario scenario) : id_(id), scenario_(std::move(scenario)) {}

    std::uint64_t id() const { return id_; }
    const Scenario& scenario() const { return scenario_; }

    // What a reader sees of the run at one moment.
    struct Snapshot {
        State state = State::queued;
        std::optional<StepProgress> progress; // none before the first computed step
        std::uint64_t version = 0;            // grows with every change
        std::string error;                    // why the run failed
    };
    Snapshot snapshot() const;
    // Waits until the run has changed since `version` or has finished, or `timeout` has passed.
    Snapshot waitForChange(std::uint64_t version, std::chrono::milliseconds timeout) const;
    // The results once the run has finished as done or stopped, else null.
    std::shared_ptr<const RunResults> results() const;

    // Asks the run to stop at its next step; a queued run never starts.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // Called by the pool.
    void start();
    void progress(const StepProgress& p);
    void finish(std::shared_ptr<const RunResults> results);
    void fail(std::string error);

  private:
    void changedLocked();

    const std::uint64_t id_;
    const Scenario scenario_;
    std::atomic<bool> stopRequested_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Snapshot snapshot_;
    std::shared_ptr<const RunResults> results_;
};

const char* stateName(RunRecord::State state);
bool finished(RunRecord::State state);

struct RunServiceLimits {
    unsigned jobs = 2;             // model instances, so runs at once
    std::size_t queued = 4;        // runs waiting for an instance
    std::size_t keptRuns = 8;      // finished runs whose results are kept
    std::size_t keptBytes = 1u << 30; // of temperature fields over all kept runs
};

class RunService {
  public:
    explicit RunService(const RunServiceLimits& limits);
    RunService(const RunService&) = delete;
    RunService& operator=(const RunService&) = delete;
    // Stops every run and waits for the pool.
    ~RunService();

    // A new run of a valid scenario, queued; null when the queue is full.
    std::shared_ptr<RunRecord> submit(const Scenario& scenario);
    // A run that is still kept, or null.
    std::shared_ptr<RunRecord> find(std::uint64_t id) const;
    // Forgets run `id` and its results once it has finished: its memory is freed as
    // soon as no reader holds it.
    void forget(std::uint64_t id);
    // Every kept run, oldest first.
    std::vector<std::shared_ptr<RunRecord>> runs() const;
    // The pool the runs go to, which sweeps share.
    RunPool& pool() { return pool_; }
    // Threads that step the shelves of one run: the cores shared among the instances.
    int shelfThreads() const { return shelfThreads_; }
    // Stops every run, queued or running, and takes no more.
    void shutdown();
    // Shuts down and waits until every run has finished.
    void drain();

  private:
    // A job of the pool: runs the oldest queued run that was not stopped, if any.
    void runNext(RunInstance& instance);
    std::shared_ptr<RunRecord> next();
    std::shared_ptr<const RunResults> runOn(RunRecord& run, RunInstance& instance);
    void forgetOldRunsLocked();

    const RunServiceLimits limits_;
    const int shelfThreads_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<RunRecord>> queue_;
    std::map<std::uint64_t, std::shared_ptr<RunRecord>> kept_;
    std::uint64_t nextId_ = 1;
    bool shuttingDown_ = false;
    // Last, so that its threads end before what their jobs use: one job for every run
    // queued, each taking the oldest run still queued.
    RunPool pool_;
};

} // namespace frysetunnel

#endif
