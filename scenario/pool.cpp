#include "pool.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

namespace tovrik::scenario {

RunPool::RunPool(unsigned threads)
{
    try {
        for (unsigned n = 0; n < std::max(threads, 1u); ++n) threads_.emplace_back([this] { work(); });
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_) t.join();
        throw;
    }
}

RunPool::~RunPool()
{
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void RunPool::submit(PoolTask task)
{
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void RunPool::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void RunPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        const PoolTask task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_;
        lock.unlock();
        task();
        lock.lock();
        --running_;
        changed_.notify_all();
    }
}

namespace {

// How often the watcher hears of the state while no task finishes, so that a
// progress line can count its time down.
constexpr std::chrono::seconds watchInterval{1};

// The tasks of one runInOrder: which are claimed, which have finished, and the loops
// on the pool's threads that claim them.
class OrderedTasks {
  public:
    OrderedTasks(std::size_t count, const OrderedTask& task) : task_(task), ready_(count, false) {}

    // A task of the pool: claims tasks until none is left or the tasks were stopped.
    void loop()
    {
        try {
            while (const std::optional<std::size_t> k = claim()) {
                task_(*k);
                finish(*k);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        endLoop();
    }

    // A loop is counted before it is given to the pool, and ends once it has run or
    // could not be given.
    void addLoop()
    {
        const std::lock_guard lock(mutex_);
        ++loops_;
    }

    void endLoop()
    {
        const std::lock_guard lock(mutex_);
        --loops_;
        changed_.notify_all();
    }

    // Waits until task `k` has finished, telling the watcher how far the tasks are while it waits.
    void waitFor(std::size_t k, const PoolWatcher& watcher)
    {
        std::unique_lock lock(mutex_);
        while (!ready_[k] && !failure_) {
            changed_.wait_for(lock, watchInterval, [&] { return ready_[k] || failure_ || done_ != lastSeen_; });
            lastSeen_ = done_;
            if (watcher && !ready_[k] && !failure_) {
                const PoolState state = stateLocked();
                lock.unlock();
                watcher(state);
                lock.lock();
            }
        }
        if (failure_) std::rethrow_exception(failure_);
    }

    PoolState state()
    {
        const std::lock_guard lock(mutex_);
        return stateLocked();
    }

    // Stops the tasks not yet started; `error` (when not null, and the first) is what waitFor() rethrows.
    void fail(std::exception_ptr error)
    {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        if (error && !failure_) failure_ = error;
        changed_.notify_all();
    }

    // Waits until every loop has ended, those that the pool has not started yet included.
    void waitForLoops()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return loops_ == 0; });
    }

  private:
    PoolState stateLocked() const { return {done_, running_, ready_.size() - next_}; }

    std::optional<std::size_t> claim()
    {
        const std::lock_guard lock(mutex_);
        if (stopped_ || next_ == ready_.size()) return std::nullopt;
        ++running_;
        return next_++;
    }

    void finish(std::size_t k)
    {
        const std::lock_guard lock(mutex_);
        ready_[k] = true;
        --running_;
        ++done_;
        changed_.notify_all();
    }

    const OrderedTask& task_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> ready_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
    std::size_t done_ = 0;
    std::size_t lastSeen_ = 0;
    std::size_t loops_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// Stops the tasks not yet started and waits for every loop, however runInOrder ends,
// so that no loop outlives the tasks it reads.
class LoopsEnded {
  public:
    explicit LoopsEnded(OrderedTasks& tasks) : tasks_(tasks) {}
    LoopsEnded(const LoopsEnded&) = delete;
    LoopsEnded& operator=(const LoopsEnded&) = delete;
    ~LoopsEnded()
    {
        tasks_.fail(nullptr);
        tasks_.waitForLoops();
    }

  private:
    OrderedTasks& tasks_;
};

} // namespace

void runInOrder(RunPool& pool, std::size_t count, const OrderedTask& task, const OrderedDelivery& deliver,
                const PoolWatcher& watcher)
{
    OrderedTasks tasks(count, task);
    const LoopsEnded ended(tasks);
    const std::size_t loops = std::min<std::size_t>(pool.threads(), count);
    for (std::size_t n = 0; n < loops; ++n) {
        tasks.addLoop();
        try {
            pool.submit([&tasks] { tasks.loop(); });
        } catch (...) {
            tasks.endLoop();
            throw;
        }
    }
    try {
        if (watcher) watcher(tasks.state());
        for (std::size_t k = 0; k < count; ++k) {
            tasks.waitFor(k, watcher);
            deliver(k);
            if (watcher) watcher(tasks.state());
        }
    } catch (...) {
        tasks.fail(std::current_exception());
        throw;
    }
}

} // namespace tovrik::scenario
