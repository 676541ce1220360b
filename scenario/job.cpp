#include "job.h"

#include <algorithm>
#include <exception>

namespace tovrik::scenario {

const char* jobStateName(JobState state)
{
    switch (state) {
    case JobState::queued: return "queued";
    case JobState::running: return "running";
    case JobState::done: return "done";
    case JobState::stopped: return "stopped";
    case JobState::failed: return "failed";
    }
    return "failed";
}

bool finished(JobState state)
{
    return state == JobState::done || state == JobState::stopped || state == JobState::failed;
}

JobStatus Job::status() const
{
    const std::lock_guard lock(mutex_);
    return status_;
}

JobStatus Job::waitForChange(std::uint64_t version, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return status_.version != version || scenario::finished(status_.state); });
    return status_;
}

bool Job::finished() const
{
    return scenario::finished(status().state);
}

RunControl Job::control(RunControl base)
{
    base.progress = [this, also = std::move(base.progress)](const StepProgress& step) {
        const bool goOn = hear(step);
        return (!also || also(step)) && goOn;
    };
    return base;
}

bool Job::start()
{
    if (stopRequested_) {
        end(true);
        return false;
    }
    setState(JobState::running);
    return true;
}

bool Job::hear(const StepProgress& step)
{
    {
        const std::lock_guard lock(mutex_);
        status_.step = step;
        ++status_.version;
    }
    changed_.notify_all();
    return !stopRequested_;
}

void Job::hear(const PoolState& runs)
{
    {
        const std::lock_guard lock(mutex_);
        status_.runs = runs;
        ++status_.version;
    }
    changed_.notify_all();
}

void Job::end(bool stopped)
{
    {
        const std::lock_guard lock(mutex_);
        // Nothing runs once a job has ended.
        status_.runs.running = 0;
    }
    setState(stopped ? JobState::stopped : JobState::done);
}

void Job::fail(std::string error)
{
    {
        const std::lock_guard lock(mutex_);
        status_.error = std::move(error);
        status_.runs.running = 0;
    }
    setState(JobState::failed);
}

void Job::setState(JobState state)
{
    {
        const std::lock_guard lock(mutex_);
        status_.state = state;
        ++status_.version;
    }
    changed_.notify_all();
}

JobQueue::~JobQueue()
{
    stopAll();
    wait();
}

bool JobQueue::onPool(std::shared_ptr<Job> job, std::function<void()> work)
{
    const std::lock_guard lock(mutex_);
    if (!admit(job)) return false;
    try {
        pool_.submit([this, job, work = std::move(work)] {
            if (job->start()) runWork(*job, work);
            {
                const std::lock_guard ended(mutex_);
                --going_;
            }
            changed_.notify_all();
        });
    } catch (const std::exception& e) {
        job->fail(e.what());
        --going_;
        throw;
    }
    return true;
}

bool JobQueue::onThread(std::shared_ptr<Job> job, std::function<void()> work)
{
    const std::lock_guard lock(mutex_);
    joinReturnedLocked();
    if (!admit(job)) return false;
    // Running from the moment it is accepted: a thread is there for it.
    job->start();
    JobThread& entry = threads_.emplace_back();
    try {
        entry.thread = std::thread([this, &entry, job, work = std::move(work)] {
            if (!job->finished()) runWork(*job, work);
            {
                const std::lock_guard ended(mutex_);
                --going_;
                entry.returned = true;
            }
            changed_.notify_all();
        });
    } catch (const std::exception& e) {
        job->fail(e.what());
        threads_.pop_back();
        --going_;
        throw;
    }
    return true;
}

std::size_t JobQueue::stopAll()
{
    const std::lock_guard lock(mutex_);
    closed_ = true;
    std::size_t asked = 0;
    for (const std::weak_ptr<Job>& given : jobs_) {
        const std::shared_ptr<Job> job = given.lock();
        if (!job || job->finished()) continue;
        job->requestStop();
        ++asked;
    }
    return asked;
}

void JobQueue::wait()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return going_ == 0; });
    joinReturnedLocked();
}

bool JobQueue::admit(const std::shared_ptr<Job>& job)
{
    if (closed_) return false;
    std::erase_if(jobs_, [](const std::weak_ptr<Job>& given) {
        const std::shared_ptr<Job> held = given.lock();
        return !held || held->finished();
    });
    jobs_.push_back(job);
    ++going_;
    return true;
}

void JobQueue::runWork(Job& job, const std::function<void()>& work)
{
    try {
        work();
        if (!job.finished()) job.end(job.stopRequested());
    } catch (const JobStopped&) {
        job.end(true);
    } catch (const std::exception& e) {
        job.fail(e.what());
    } catch (...) {
        job.fail("the job failed");
    }
}

void JobQueue::joinReturnedLocked()
{
    for (auto at = threads_.begin(); at != threads_.end();) {
        if (!at->returned) {
            ++at;
            continue;
        }
        at->thread.join();
        at = threads_.erase(at);
    }
}

} // namespace tovrik::scenario
