// The shortest push interval of frysetunnel serve: the layer's search of
// frysetunnel run --shortest-interval, run as one job of the server's pool, followed
// and stoppable as a run is, and kept for the page to read.
#ifndef FRYSETUNNEL_INTERVAL_SERVICE_H
#define FRYSETUNNEL_INTERVAL_SERVICE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "layer.h"

namespace frysetunnel {

class IntervalSearchRecord {
  public:
    enum class State { queued, running, done, stopped, failed };

    IntervalSearchRecord(std::uint64_t id, Scenario scenario) : id_(id), scenario_(std::move(scenario)) {}

    std::uint64_t id() const { return id_; }
    const Scenario& scenario() const { return scenario_; }
    // Its state, the step of the run under way and, once ended, the search and the
    // summary of the run at the shortest interval.
    nlohmann::json json() const;
    bool finished() const;
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // Called by the pool's job.
    void start();
    void progress(const StepProgress& p);
    void finish(const ShortestInterval& search);
    void fail(std::string error);

  private:
    const std::uint64_t id_;
    const Scenario scenario_;
    std::atomic<bool> stopRequested_ = false;
    mutable std::mutex mutex_;
    State state_ = State::queued;
    std::optional<StepProgress> progress_;
    int runsStarted_ = 0; // runs of the search begun so far
    nlohmann::json result_; // the search and the run at its shortest interval, once ended
    std::string error_;
};

class IntervalService {
  public:
    // Searches at once; one more is refused with 503.
    static constexpr std::size_t maxRunning = 1;
    // Ended searches kept for the page to read.
    static constexpr std::size_t kept = 8;

    IntervalService(RunPool& pool, int shelfThreads) : pool_(pool), shelfThreads_(shelfThreads) {}
    IntervalService(const IntervalService&) = delete;
    IntervalService& operator=(const IntervalService&) = delete;

    // A new search of a valid push-through scenario, queued on the pool; null while
    // maxRunning searches have not ended.
    std::shared_ptr<IntervalSearchRecord> start(const Scenario& scenario);
    std::shared_ptr<IntervalSearchRecord> find(std::uint64_t id) const;
    // Stops every search at its next step and takes no more.
    void shutdown();

  private:
    RunPool& pool_;
    const int shelfThreads_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<IntervalSearchRecord>> searches_;
    std::uint64_t nextId_ = 1;
    bool shuttingDown_ = false;
};

} // namespace frysetunnel

#endif
