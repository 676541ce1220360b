// The shortest push interval of frysetunnel serve: the layer's search of
// frysetunnel run --shortest-interval, run as one job of the server's JobQueue,
// followed and stoppable as a run is, and kept for the page to read.
#ifndef FRYSETUNNEL_INTERVAL_SERVICE_H
#define FRYSETUNNEL_INTERVAL_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "layer.h"
#include "serve/store.h"

namespace frysetunnel {

// A search: a job whose result is the search.
class IntervalSearchRecord : public ResultJob<ShortestInterval> {
  public:
    IntervalSearchRecord(std::uint64_t id, Scenario scenario) : id_(id), scenario_(std::move(scenario)) {}

    std::uint64_t id() const { return id_; }
    const Scenario& scenario() const { return scenario_; }
    // Its state, the step of the run under way and, once ended, the search and the
    // summary of the run at the shortest interval.
    nlohmann::json json() const;

  private:
    const std::uint64_t id_;
    const Scenario scenario_;
};

class IntervalService {
  public:
    // Searches at once; one more is refused with 503.
    static constexpr std::size_t maxRunning = 1;
    // Ended searches kept in memory for the page to read; older ones are read from the store.
    static constexpr std::size_t kept = 8;

    // Keeps each search that ends in `store`, with ids that follow the store's last.
    IntervalService(JobQueue& jobs, int shelfThreads, Store& store)
        : jobs_(jobs), shelfThreads_(shelfThreads), store_(store), nextId_(store.lastSearchId() + 1)
    {
    }
    IntervalService(const IntervalService&) = delete;
    IntervalService& operator=(const IntervalService&) = delete;

    // A new search of a valid push-through scenario, queued on the pool; null while
    // maxRunning searches have not ended, or once the server stops.
    std::shared_ptr<IntervalSearchRecord> start(const Scenario& scenario);
    std::shared_ptr<IntervalSearchRecord> find(std::uint64_t id) const;

  private:
    JobQueue& jobs_;
    const int shelfThreads_;
    Store& store_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<IntervalSearchRecord>> searches_;
    std::uint64_t nextId_;
};

} // namespace frysetunnel

#endif
