// The layer's pool and the jobs on it: tasks on a fixed number of threads, tasks
// delivered in order whatever order they finish in, the first failure stopping the
// rest, one pool shared by users at once, and jobs queued, followed, stopped and
// ended on it. The tasks here run no model, so that the tests take no time.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scenario/job.h"
#include "scenario/pool.h"

namespace {

using tovrik::scenario::Job;
using tovrik::scenario::JobQueue;
using tovrik::scenario::JobState;
using tovrik::scenario::JobStopped;
using tovrik::scenario::OrderedTask;
using tovrik::scenario::ResultJob;
using tovrik::scenario::PoolState;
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

TEST(RunPool, RunsItsTasksOnItsOwnThreads)
{
    std::mutex mutex;
    std::set<std::thread::id> seen;
    {
        RunPool pool(1);
        for (int n = 0; n < 5; ++n) {
            pool.submit([&] {
                const std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
            });
        }
        pool.wait();
        EXPECT_EQ(seen.size(), 1u);
        EXPECT_FALSE(seen.contains(std::this_thread::get_id()));
    }
    // Two threads: a task that waits for the other one's start holds its thread, so
    // the other task runs on the second.
    seen.clear();
    Gate started;
    RunPool pool(2);
    for (int n = 0; n < 2; ++n) {
        pool.submit([&] {
            {
                const std::lock_guard lock(mutex);
                seen.insert(std::this_thread::get_id());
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
        for (int n = 0; n < 50; ++n) pool.submit([&] { ++ran; });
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
    const OrderedTask task = [&](std::size_t k) {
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
    const OrderedTask failing = [&](std::size_t k) {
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
    const OrderedTask quiet = [](std::size_t) {};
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
            pool, count, [&](std::size_t k) { computed[k] = k * k; },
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

// A job's work that holds its thread until the job is asked to stop, as a long run does.
void holdUntilStopped(const Job& job)
{
    while (!job.stopRequested()) std::this_thread::yield();
}

// One thread: a run holds it, a sweep's task waits behind it and a search waits after
// that. stopAll() tells all three at once, so that wait() returns: the sweep, waited
// for first, would otherwise wait for a run that nobody had told to stop.
TEST(JobQueue, StopsEveryJobBeforeItWaitsForAny)
{
    RunPool pool(1);
    JobQueue queue(pool);
    const auto run = std::make_shared<Job>(), sweep = std::make_shared<Job>(), search = std::make_shared<Job>();
    Gate running;
    ASSERT_TRUE(queue.onPool(run, [&] {
        running.arrive();
        holdUntilStopped(*run);
    }));
    running.waitFor(1);
    bool sweepRan = false, searchRan = false;
    ASSERT_TRUE(queue.onThread(sweep, [&] {
        runInOrder(pool, 1, [&](std::size_t) { sweepRan = true; }, [](std::size_t) {});
    }));
    ASSERT_TRUE(queue.onPool(search, [&] { searchRan = true; }));
    EXPECT_EQ(sweep->status().state, JobState::running) << "a job on a thread of its own runs at once";
    EXPECT_EQ(search->status().state, JobState::queued);

    EXPECT_EQ(queue.stopAll(), 3u);
    queue.wait();
    for (const auto& job : {run, sweep, search}) EXPECT_EQ(job->status().state, JobState::stopped);
    EXPECT_TRUE(sweepRan) << "the sweep's task ran once the run had stopped";
    EXPECT_FALSE(searchRan) << "a job stopped while it waited never starts";
    EXPECT_FALSE(queue.onPool(std::make_shared<Job>(), [] {})) << "a stopped queue takes no more";
    EXPECT_FALSE(queue.onThread(std::make_shared<Job>(), [] {}));
    EXPECT_EQ(queue.stopAll(), 0u) << "the jobs have ended";
}

// How a job's work ends it: with a result, on its own, by stopping or by failing.
TEST(JobQueue, EndsAJobAsItsWorkEnds)
{
    RunPool pool(2);
    JobQueue queue(pool);
    const auto counted = std::make_shared<ResultJob<int>>();
    const auto quiet = std::make_shared<Job>(), stopped = std::make_shared<Job>(), failed = std::make_shared<Job>();
    queue.onPool(counted, [&] { counted->finish(42, false); });
    queue.onPool(quiet, [] {});
    queue.onThread(stopped, [] { throw JobStopped(); });
    queue.onPool(failed, [] { throw std::runtime_error("the tunnel would need 74000 MB"); });
    queue.wait();
    ASSERT_TRUE(counted->result());
    EXPECT_EQ(*counted->result(), 42);
    EXPECT_EQ(counted->status().state, JobState::done);
    EXPECT_EQ(quiet->status().state, JobState::done);
    EXPECT_EQ(stopped->status().state, JobState::stopped);
    EXPECT_EQ(failed->status().state, JobState::failed);
    EXPECT_EQ(failed->status().error, "the tunnel would need 74000 MB");
    EXPECT_FALSE(quiet->stopRequested());
}

// A run's control reports each step to its job and to what the caller gave, and stops
// the run at the next step once the job is asked to stop.
TEST(Job, HearsTheStepsOfItsRunsAndStopsThem)
{
    Job job;
    int heardByCaller = 0;
    tovrik::scenario::RunControl base;
    base.threads = 3;
    base.progress = [&](const tovrik::scenario::StepProgress&) { return ++heardByCaller < 10; };
    const tovrik::scenario::RunControl control = job.control(base);
    EXPECT_EQ(control.threads, 3);
    const std::uint64_t before = job.status().version;
    EXPECT_TRUE(control.progress({7, 600, 1.5, 0}));
    const tovrik::scenario::JobStatus heard = job.waitForChange(before, std::chrono::milliseconds(0));
    ASSERT_TRUE(heard.step);
    EXPECT_EQ(heard.step->steg, 7);
    EXPECT_GT(heard.version, before);
    job.requestStop();
    EXPECT_FALSE(control.progress({8, 700, 1.0, 0}));
    EXPECT_EQ(heardByCaller, 2);
    EXPECT_FALSE(job.start()) << "a job asked to stop before it started never starts";
    EXPECT_EQ(job.status().state, JobState::stopped);
}

} // namespace
