// The long calls of the layer as jobs: a run, a sweep or a search of the shortest push
// interval, queued on a RunPool, followed as it goes, stopped when asked and holding its
// result once it has ended. frysetunnel serve keeps its runs, sweeps and searches as
// jobs on one JobQueue; a sweep of frysetunnel sweep or Python is stopped through one.
#ifndef TOVRIK_SCENARIO_JOB_H
#define TOVRIK_SCENARIO_JOB_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pool.h"
#include "run.h"

namespace tovrik::scenario {

enum class JobState { queued, running, done, stopped, failed };
// "queued", "running", "done", "stopped", "failed".
const char* jobStateName(JobState state);
// Done, stopped or failed.
bool finished(JobState state);

// What a reader sees of a job at one moment.
struct JobStatus {
    JobState state = JobState::queued;
    std::optional<StepProgress> step; // the run under way at its last computed step; none before the first
    PoolState runs;                   // of a job of many runs (a sweep): done, running and left
    std::uint64_t version = 0;        // grows with every change
    std::string error;                // why the job failed
};

// Thrown by a job's work when it ends because it was asked to stop.
class JobStopped : public std::runtime_error {
  public:
    JobStopped() : std::runtime_error("the job was stopped") {}
};

class Job {
  public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    virtual ~Job() = default;

    JobStatus status() const;
    // Waits until the job has changed since `version` or has ended, or `timeout` has passed.
    JobStatus waitForChange(std::uint64_t version, std::chrono::milliseconds timeout) const;
    bool finished() const;

    // Asks the job to stop: its runs stop at their next step, and a queued job never starts.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // `base` for a run of this job: each step the run computes is heard here (and by
    // base.progress), and the run stops at the next step once the job is asked to stop.
    RunControl control(RunControl base = {});

    // Called by what runs the job. start() is false, and the job has ended stopped, when
    // it was asked to stop before it started.
    bool start();
    void hear(const PoolState& runs);
    // Ends the job as done, or as stopped when `stopped`.
    void end(bool stopped);
    void fail(std::string error);

  private:
    bool hear(const StepProgress& step);
    void setState(JobState state);

    std::atomic<bool> stopRequested_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    JobStatus status_;
};

// A job that ends with one result: a run's results, a search.
template <typename Result>
class ResultJob : public Job {
  public:
    // The result once the job has ended with one, else null.
    std::shared_ptr<const Result> result() const
    {
        const std::lock_guard lock(resultMutex_);
        return result_;
    }
    // Keeps `result`, then ends the job as end() does; a reader that sees it ended
    // finds the result.
    void finish(Result result, bool stopped)
    {
        {
            const std::lock_guard lock(resultMutex_);
            result_ = std::make_shared<const Result>(std::move(result));
        }
        end(stopped);
    }

  private:
    mutable std::mutex resultMutex_;
    std::shared_ptr<const Result> result_;
};

// The jobs of a front end on one pool. A job is either one task of the pool (a run, a
// search), or work on a thread of its own that gives its runs to the pool and waits for
// them (a sweep: it cannot wait on a thread of the pool, which its runs may need). All
// are asked to stop at once, before any is waited for, so that no job waits behind one
// that was not yet told.
class JobQueue {
  public:
    explicit JobQueue(RunPool& pool) : pool_(pool) {}
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;
    // Stops every job and waits for them.
    ~JobQueue();

    RunPool& pool() { return pool_; }
    // Queues `job` as one task of the pool, which runs `work` unless the job was asked to
    // stop while it waited. `work` may end the job with its result; one that returns
    // without ends it done (or stopped, when it was asked to), and one that throws ends
    // it failed (or stopped, for JobStopped). False, and nothing queued, once stopAll()
    // has been called; what the pool throws when it cannot take the task fails the job
    // and is rethrown.
    bool onPool(std::shared_ptr<Job> job, std::function<void()> work);
    // Starts `job` at once and runs `work` on a thread of its own, ended as above; a
    // thread that cannot be started fails the job, and std::system_error is rethrown.
    bool onThread(std::shared_ptr<Job> job, std::function<void()> work);
    // Asks every job that has not ended to stop and takes no more; how many were asked.
    std::size_t stopAll();
    // Waits until every job given has ended, and ends their threads.
    void wait();

  private:
    // A job's thread, joined once its work has returned.
    struct JobThread {
        std::thread thread;
        bool returned = false;
    };

    bool admit(const std::shared_ptr<Job>& job);
    static void runWork(Job& job, const std::function<void()>& work);
    void joinReturnedLocked();

    RunPool& pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::weak_ptr<Job>> jobs_; // given and perhaps not ended yet
    std::size_t going_ = 0;               // works given that have not returned
    std::list<JobThread> threads_;
    bool closed_ = false;
};

} // namespace tovrik::scenario

#endif
