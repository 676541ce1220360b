#include "sweep_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace frysetunnel {
namespace {

// How often the watcher hears of the state while no task finishes, so that a
// progress line can count its time down.
constexpr std::chrono::seconds watchInterval{1};

class Pool {
  public:
    Pool(std::size_t count, const PoolTask& task) : task_(task), results_(count) {}

    // Stops the tasks not yet started and waits for the running ones.
    ~Pool()
    {
        fail(nullptr);
        for (std::thread& t : threads_) t.join();
    }

    void start(unsigned jobs)
    {
        for (unsigned n = 0; n < jobs; ++n) threads_.emplace_back([this] { work(); });
    }

    // Waits for the result of task `k`, telling the watcher how far the tasks are while it waits.
    std::string take(std::size_t k, const PoolWatcher& watcher)
    {
        std::unique_lock lock(mutex_);
        while (!results_[k] && !failure_) {
            changed_.wait_for(lock, watchInterval, [&] { return results_[k] || failure_ || done_ != lastSeen_; });
            lastSeen_ = done_;
            if (watcher && !results_[k] && !failure_) {
                const PoolState state = stateLocked();
                lock.unlock();
                watcher(state);
                lock.lock();
            }
        }
        if (failure_) std::rethrow_exception(failure_);
        std::string result = std::move(*results_[k]);
        results_[k].reset();
        return result;
    }

    PoolState state()
    {
        std::lock_guard lock(mutex_);
        return stateLocked();
    }

    // Stops the tasks not yet started; `error` (when not null, and the first) is what take() rethrows.
    void fail(std::exception_ptr error)
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (error && !failure_) failure_ = error;
        changed_.notify_all();
    }

  private:
    PoolState stateLocked() const { return {done_, running_, results_.size() - next_}; }

    void work()
    {
        try {
            while (const std::optional<std::size_t> k = claim()) finish(*k, task_(*k));
        } catch (...) {
            fail(std::current_exception());
        }
    }

    std::optional<std::size_t> claim()
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || next_ == results_.size()) return std::nullopt;
        ++running_;
        return next_++;
    }

    void finish(std::size_t k, std::string result)
    {
        std::lock_guard lock(mutex_);
        results_[k] = std::move(result);
        --running_;
        ++done_;
        changed_.notify_all();
    }

    const PoolTask& task_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> results_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t done_ = 0;
    std::size_t lastSeen_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

} // namespace

void runInOrder(std::size_t count, unsigned jobs, const PoolTask& task, const PoolSink& sink,
                const PoolWatcher& watcher)
{
    Pool pool(count, task);
    pool.start(static_cast<unsigned>(std::min<std::size_t>(std::max(jobs, 1u), count)));
    try {
        if (watcher) watcher(pool.state());
        for (std::size_t k = 0; k < count; ++k) {
            sink(k, pool.take(k, watcher));
            if (watcher) watcher(pool.state());
        }
    } catch (...) {
        pool.fail(std::current_exception());
        throw;
    }
}

} // namespace frysetunnel
