// Runs many tunnel runs on threads and hands their results on in the order of the
// tasks, whatever order they finish in.
#ifndef FRYSETUNNEL_SWEEP_POOL_H
#define FRYSETUNNEL_SWEEP_POOL_H

#include <cstddef>
#include <functional>
#include <string>

namespace frysetunnel {

struct PoolState {
    std::size_t done = 0;
    std::size_t running = 0;
    std::size_t left = 0; // not started yet
};

// Task `k`.
using PoolTask = std::function<std::string(std::size_t k)>;
// Receives the result of task `k`, on the calling thread, for k = 0, 1, 2, ...
using PoolSink = std::function<void(std::size_t k, const std::string& result)>;
// Hears how far the tasks are, on the calling thread: after every task and about once a second.
using PoolWatcher = std::function<void(const PoolState& state)>;

// Runs tasks 0 .. count-1 on min(jobs, count) threads. The first exception of a task,
// or of `sink`, stops the tasks not yet started and is rethrown once every thread has ended.
void runInOrder(std::size_t count, unsigned jobs, const PoolTask& task, const PoolSink& sink,
                const PoolWatcher& watcher = {});

} // namespace frysetunnel

#endif
