// The sweeps of frysetunnel serve: a sweep plan run as a job of the server's JobQueue,
// on a thread of its own that gives its runs to the pool, its rows kept as they come so
// that the page can show the runs done, and its table the same bytes as frysetunnel
// sweep writes for the same scenario and --vary.
#ifndef FRYSETUNNEL_SWEEP_SERVICE_H
#define FRYSETUNNEL_SWEEP_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "layer.h"
#include "serve/store.h"

namespace frysetunnel {

// What the page reads of a sweep: its `head` (id, size, axes and kind), its state, the
// runs under way and done, every row so far and why it failed.
nlohmann::json sweepJson(nlohmann::json head, JobState state, std::size_t running, nlohmann::json rows,
                         const std::string& error);

// A sweep read from the store, which runs no longer: done when it has every row, failed
// when it has an error, else stopped (by the page, or by the end of the server that ran it).
nlohmann::json sweepJson(const StoredSweep& stored);

// A sweep: a job whose rows come one combination after another, each kept in the store
// as it comes.
class SweepRecord : public Job {
  public:
    SweepRecord(std::uint64_t id, SweepPlan plan, Store& store);

    std::uint64_t id() const { return id_; }
    const SweepPlan& plan() const { return plan_; }
    // Its id, size, axes and kind, which do not change as it runs.
    nlohmann::json head() const;
    // As sweepJson gives it.
    nlohmann::json json() const;
    // The lines of the table of frysetunnel sweep above its rows.
    std::string tableHead() const;
    // The table of frysetunnel sweep, once every combination has run; else none.
    std::optional<std::string> table() const;

    // Called by the sweep's thread.
    void add(const CombinationResult& result);

  private:
    const std::uint64_t id_;
    const SweepPlan plan_;
    Store& store_;
    mutable std::mutex rowsMutex_;
    std::string rows_;             // the table's rows so far
    nlohmann::json figures_;       // one entry per row
};

class SweepService {
  public:
    // Sweeps at once (each runs on every thread of the pool); one more is refused with 503.
    static constexpr std::size_t maxRunning = 1;
    // Combinations of one sweep on the page; more go to frysetunnel sweep.
    static constexpr std::size_t maxCombinations = 400;
    // Finished sweeps kept in memory for the page to read; older ones are read from the store.
    static constexpr std::size_t kept = 8;

    // Keeps each sweep in `store`, with ids that follow the store's last.
    SweepService(JobQueue& jobs, Store& store) : jobs_(jobs), store_(store), nextId_(store.lastSweepId() + 1) {}
    SweepService(const SweepService&) = delete;
    SweepService& operator=(const SweepService&) = delete;

    // A new sweep of a plan whose combinations are valid; null while maxRunning run or
    // once the server stops.
    std::shared_ptr<SweepRecord> start(SweepPlan plan);
    std::shared_ptr<SweepRecord> find(std::uint64_t id) const;

  private:
    JobQueue& jobs_;
    Store& store_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<SweepRecord>> sweeps_;
    std::uint64_t nextId_;
};

} // namespace frysetunnel

#endif
