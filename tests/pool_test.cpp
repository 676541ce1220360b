// The layer's pool of run instances: jobs on threads that keep their instance, tasks
// delivered in order whatever order they finish in, the first failure stopping the
// rest, and one pool shared by users at once. The tasks here run no model, so that
// the instances stay unmade and the tests take no time.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scenario/pool.h"

namespace {

using tovrik::scenario::OrderedTask;
using tovrik::scenario::PoolState;
using tovrik::scenario::RunInstance;
using tovrik::scenario::RunPool;
using tovrik::scenario::runInOrder;

// Lets a task wait until the others have reached a count, without timing.
class Gate {
  public:
    void arrive()
    {
        const std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    void waitFor(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(RunPool, EachThreadKeepsOneInstanceForAllItsJobs)
{
    std::mutex mutex;
    std::set<const RunInstance*> seen;
    {
        RunPool pool(1);
        for (int n = 0; n < 5; ++n) {
            pool.submit([&](RunInstance& instance) {
                const std::lock_guard lock(mutex);
                seen.insert(&instance);
            });
        }
        pool.wait();
        EXPECT_EQ(seen.size(), 1u);
    }
    // Two threads, two instances: a job that waits for the other one's start holds
    // its thread, so the other job runs on the second.
    seen.clear();
    Gate started;
    RunPool pool(2);
    for (int n = 0; n < 2; ++n) {
        pool.submit([&](RunInstance& instance) {
            {
                const std::lock_guard lock(mutex);
                seen.insert(&instance);
            }
            started.arrive();
            started.waitFor(2);
        });
    }
    pool.wait();
    EXPECT_EQ(seen.size(), 2u);
}

TEST(RunPool, JobsGivenBeforeItEndsAllRun)
{
    std::atomic<int> ran = 0;
    {
        RunPool pool(2);
        for (int n = 0; n < 50; ++n) pool.submit([&](RunInstance&) { ++ran; });
    }
    EXPECT_EQ(ran, 50);
}

// Task 0 finishes last: it waits until every other task has finished. The deliveries
// still come 0, 1, 2, ...
TEST(RunInOrder, DeliversInOrderWhateverOrderTasksFinishIn)
{
    constexpr std::size_t count = 8;
    RunPool pool(3);
    Gate finished;
    std::vector<std::size_t> computed(count);
    const OrderedTask task = [&](RunInstance&, std::size_t k) {
        if (k == 0) finished.waitFor(static_cast<int>(count - 1));
        computed[k] = 10 * k;
        if (k != 0) finished.arrive();
    };
    std::vector<std::size_t> delivered;
    std::vector<PoolState> states;
    runInOrder(
        pool, count, task, [&](std::size_t k) { delivered.push_back(computed[k] + k); },
        [&](const PoolState& s) { states.push_back(s); });
    std::vector<std::size_t> expected;
    for (std::size_t k = 0; k < count; ++k) expected.push_back(11 * k);
    EXPECT_EQ(delivered, expected);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().done, count);
    EXPECT_EQ(states.back().running + states.back().left, 0u);
}

TEST(RunInOrder, TheFirstFailureStopsTheRestAndIsRethrown)
{
    // On one thread the tasks run one after another: after the failing one, none starts.
    // Nothing after the failure is delivered, and the pool takes other work afterwards.
    RunPool pool(1);
    constexpr std::size_t count = 1000;
    std::atomic<std::size_t> started = 0;
    std::vector<std::size_t> delivered;
    const OrderedTask failing = [&](RunInstance&, std::size_t k) {
        ++started;
        if (k == 3) throw std::runtime_error("task 3 failed");
    };
    EXPECT_THROW(
        {
            try {
                runInOrder(pool, count, failing, [&](std::size_t k) { delivered.push_back(k); });
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "task 3 failed");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(started.load(), 4u);
    for (const std::size_t k : delivered) EXPECT_LT(k, 3u);

    // A failing delivery stops the tasks too.
    const OrderedTask quiet = [](RunInstance&, std::size_t) {};
    EXPECT_THROW(runInOrder(pool, count, quiet, [](std::size_t k) {
                     if (k == 1) throw std::logic_error("delivery failed");
                 }),
                 std::logic_error);

    std::size_t after = 0;
    runInOrder(pool, 5, quiet, [&](std::size_t) { ++after; });
    EXPECT_EQ(after, 5u);
    // No tasks: nothing is delivered, and nothing waits.
    runInOrder(pool, 0, quiet, [&](std::size_t) { ++after; });
    EXPECT_EQ(after, 5u);
}

// frysetunnel serve runs single runs and sweeps on one pool: two users at once each
// get all of their own deliveries, in order.
TEST(RunInOrder, UsersOfOnePoolAtOnceEachGetTheirOwnTasks)
{
    RunPool pool(2);
    const auto use = [&pool](std::size_t count, std::vector<std::size_t>& delivered) {
        std::vector<std::size_t> computed(count);
        runInOrder(
            pool, count, [&](RunInstance&, std::size_t k) { computed[k] = k * k; },
            [&](std::size_t k) { delivered.push_back(computed[k]); });
    };
    std::vector<std::size_t> first, second;
    std::thread other([&] { use(300, second); });
    use(200, first);
    other.join();
    ASSERT_EQ(first.size(), 200u);
    ASSERT_EQ(second.size(), 300u);
    for (std::size_t k = 0; k < 200; ++k) EXPECT_EQ(first[k], k * k);
    for (std::size_t k = 0; k < 300; ++k) EXPECT_EQ(second[k], k * k);
}

} // namespace
