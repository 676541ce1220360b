// The sweeps of frysetunnel serve: a sweep plan run on the server's pool of model
// instances, on a thread of its own that follows it, its rows kept as they come so
// that the page can show the runs done, and its table the same bytes as
// frysetunnel sweep writes for the same scenario and --vary.
#ifndef FRYSETUNNEL_SWEEP_SERVICE_H
#define FRYSETUNNEL_SWEEP_SERVICE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "layer.h"

namespace frysetunnel {

class SweepRecord {
  public:
    enum class State { running, done, stopped, failed };

    SweepRecord(std::uint64_t id, SweepPlan plan);

    std::uint64_t id() const { return id_; }
    const SweepPlan& plan() const { return plan_; }
    // Its state, the runs done and under way, the axes and every row so far.
    nlohmann::json json() const;
    // The table of frysetunnel sweep, once every combination has run; else none.
    std::optional<std::string> table() const;

    bool finished() const;
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // Called by the sweep's thread.
    void add(const CombinationResult& result);
    void watch(const PoolState& state);
    void finish(State state, std::string error = {});

  private:
    const std::uint64_t id_;
    const SweepPlan plan_;
    std::atomic<bool> stopRequested_ = false;
    mutable std::mutex mutex_;
    State state_ = State::running;
    std::string error_;
    PoolState pool_;
    std::string rows_;             // the table's rows so far
    nlohmann::json figures_;       // one entry per row
};

class SweepService {
  public:
    // Sweeps at once (each runs on every instance); one more is refused with 503.
    static constexpr std::size_t maxRunning = 1;
    // Combinations of one sweep on the page; more go to frysetunnel sweep.
    static constexpr std::size_t maxCombinations = 400;
    // Finished sweeps kept for the page to read.
    static constexpr std::size_t kept = 8;

    explicit SweepService(RunPool& pool);
    SweepService(const SweepService&) = delete;
    SweepService& operator=(const SweepService&) = delete;
    // Stops every sweep and waits for its thread.
    ~SweepService();

    // A new sweep of a plan whose combinations are valid; null while maxRunning run.
    std::shared_ptr<SweepRecord> start(SweepPlan plan);
    std::shared_ptr<SweepRecord> find(std::uint64_t id) const;
    // Stops every sweep, their runs at their next step, waits for them, and takes no more.
    void shutdown();

  private:
    void follow(const std::shared_ptr<SweepRecord>& sweep);

    RunPool& pool_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<SweepRecord>> sweeps_;
    std::map<std::uint64_t, std::thread> threads_;
    std::uint64_t nextId_ = 1;
    std::size_t running_ = 0;
    bool shuttingDown_ = false;
};

const char* stateName(SweepRecord::State state);

} // namespace frysetunnel

#endif
