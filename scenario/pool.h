// The one pool of run instances of the layer: a fixed number of threads, each with a
// RunInstance of its own that it keeps from job to job, taking jobs in the order they
// were given. frysetunnel sweep, frysetunnel serve and Python run on it.
#ifndef TOVRIK_SCENARIO_POOL_H
#define TOVRIK_SCENARIO_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "run.h"

namespace tovrik::scenario {

// A job runs on one of the pool's threads with that thread's instance. It must catch
// what it throws: an exception that leaves a job ends the program.
using PoolJob = std::function<void(RunInstance& instance)>;

class RunPool {
  public:
    // `instances` threads (at least one). Throws std::system_error when a thread cannot
    // be started, with the ones started ended.
    explicit RunPool(unsigned instances);
    RunPool(const RunPool&) = delete;
    RunPool& operator=(const RunPool&) = delete;
    // Runs the jobs given so far, then ends the threads.
    ~RunPool();

    unsigned instances() const { return static_cast<unsigned>(threads_.size()); }
    // Queues `job`; it runs once a thread is free.
    void submit(PoolJob job);
    // Waits until every job given so far has finished.
    void wait();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PoolJob> jobs_;
    std::size_t running_ = 0;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

// How far the tasks of runInOrder are.
struct PoolState {
    std::size_t done = 0;
    std::size_t running = 0;
    std::size_t left = 0; // not started yet
};

// Task `k` on an instance of the pool; it keeps what it computes for `deliver`.
using OrderedTask = std::function<void(RunInstance& instance, std::size_t k)>;
// Called on the calling thread once task `k` has finished, for k = 0, 1, 2, ...
using OrderedDelivery = std::function<void(std::size_t k)>;
// Hears how far the tasks are, on the calling thread: after every task and about once a second.
using PoolWatcher = std::function<void(const PoolState& state)>;

// Runs tasks 0 .. count-1 on at most min(pool.instances(), count) of the pool's threads
// at once and delivers them in order, whatever order they finish in. The first exception
// of a task or of `deliver` stops the tasks not yet started and is rethrown once every
// task that started has ended. Other jobs may share the pool meanwhile.
void runInOrder(RunPool& pool, std::size_t count, const OrderedTask& task, const OrderedDelivery& deliver,
                const PoolWatcher& watcher = {});

} // namespace tovrik::scenario

#endif
