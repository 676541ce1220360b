// The runs of frysetunnel serve: jobs of the server's JobQueue, taken from a bounded
// queue, each followed step by step and stoppable, and the results of a bounded number
// of recent runs kept for the page to read.
#ifndef FRYSETUNNEL_RUN_SERVICE_H
#define FRYSETUNNEL_RUN_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "layer.h"

namespace frysetunnel {

// One run, from the moment it is accepted until it is no longer kept: a job whose
// result is the run's results, none when it failed or was stopped before it started.
class RunRecord : public ResultJob<RunResults> {
  public:
    RunRecord(std::uint64_t id, Scenario scenario) : id_(id), scenario_(std::move(scenario)) {}

    std::uint64_t id() const { return id_; }
    const Scenario& scenario() const { return scenario_; }

  private:
    const std::uint64_t id_;
    const Scenario scenario_;
};

struct RunServiceLimits {
    unsigned jobs = 2;             // runs at once: the threads of the pool
    std::size_t queued = 4;        // runs waiting for a thread
    std::size_t keptRuns = 8;      // finished runs whose results are kept
    std::size_t keptBytes = 1u << 30; // of temperature fields over all kept runs
};

// Told of each run that has finished, on the thread that ran it.
using RunFinished = std::function<void(const RunRecord& run)>;

class RunService {
  public:
    // Runs on the pool of `jobs`, which has limits.jobs threads; the ids of its runs
    // count from `firstId`.
    RunService(JobQueue& jobs, const RunServiceLimits& limits, std::uint64_t firstId = 1, RunFinished finished = {});
    RunService(const RunService&) = delete;
    RunService& operator=(const RunService&) = delete;

    // A new run of a valid scenario, queued; null when the queue is full or the server stops.
    std::shared_ptr<RunRecord> submit(const Scenario& scenario);
    // A run that is still kept, or null.
    std::shared_ptr<RunRecord> find(std::uint64_t id) const;
    // Forgets run `id` and its results once it has finished: its memory is freed as
    // soon as no reader holds it.
    void forget(std::uint64_t id);
    // Every kept run, oldest first.
    std::vector<std::shared_ptr<RunRecord>> runs() const;
    // Threads that step the shelves of one run: the cores shared among the pool's threads.
    int shelfThreads() const { return shelfThreads_; }
    // What keeps a served run of `scenario`, which keeps every field at every step, from
    // starting for memory: checkRunMemory's error, or none.
    std::vector<Message> checkMemory(const Scenario& scenario) const;

  private:
    // The threads, fields and memory limit of a served run of `scenario`.
    RunControl controlFor(const Scenario& scenario) const;
    void run(RunRecord& run);
    std::size_t queuedLocked() const;
    void forgetOldRunsLocked();

    JobQueue& jobs_;
    const RunServiceLimits limits_;
    const int shelfThreads_;
    const RunFinished finished_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<RunRecord>> kept_;
    std::uint64_t nextId_;
};

} // namespace frysetunnel

#endif
