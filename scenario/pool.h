// The one pool of the layer's runs: a fixed number of threads, so that many runs go at
// once but no more than asked, taking tasks in the order they were given. A run holds
// only the memory it records, allocated for it, so a thread keeps nothing from one task
// to the next. frysetunnel sweep, frysetunnel serve (through its JobQueue) and Python
// run on it.
#ifndef TOVRIK_SCENARIO_POOL_H
#define TOVRIK_SCENARIO_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrik::scenario {

// A task runs on one of the pool's threads. It must catch what it throws: an exception
// that leaves a task ends the program.
using PoolTask = std::function<void()>;

class RunPool {
  public:
    // `threads` threads (at least one). Throws std::system_error when a thread cannot
    // be started, with the ones started ended.
    explicit RunPool(unsigned threads);
    RunPool(const RunPool&) = delete;
    RunPool& operator=(const RunPool&) = delete;
    // Runs the tasks given so far, then ends the threads.
    ~RunPool();

    // How many runs go at once.
    unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
    // Queues `task`; it runs once a thread is free.
    void submit(PoolTask task);
    // Waits until every task given so far has finished.
    void wait();

  private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PoolTask> tasks_;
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

// Task `k` on a thread of the pool; it keeps what it computes for `deliver`.
using OrderedTask = std::function<void(std::size_t k)>;
// Called on the calling thread once task `k` has finished, for k = 0, 1, 2, ...
using OrderedDelivery = std::function<void(std::size_t k)>;
// Hears how far the tasks are, on the calling thread: after every task and about once a second.
using PoolWatcher = std::function<void(const PoolState& state)>;

// Runs tasks 0 .. count-1 on at most min(pool.threads(), count) of the pool's threads
// at once and delivers them in order, whatever order they finish in. The first exception
// of a task or of `deliver` stops the tasks not yet started and is rethrown once every
// task that started has ended. Other tasks may share the pool meanwhile.
void runInOrder(RunPool& pool, std::size_t count, const OrderedTask& task, const OrderedDelivery& deliver,
                const PoolWatcher& watcher = {});

} // namespace tovrik::scenario

#endif
