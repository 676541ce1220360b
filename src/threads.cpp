#include "threads.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <system_error>

namespace tovrik {

ThreadedShelves::ThreadedShelves(Run& run, int participants)
    : run_(run), participants_(participants), gate_(participants), below_(participants, 0)
{
    try {
        threads_.reserve(participants - 1);
        for (int p = 1; p < participants; ++p) threads_.emplace_back([this, p] { help(p); });
    } catch (...) {
        stop();
        throw;
    }
}

ThreadedShelves::~ThreadedShelves()
{
    stop();
}

int ThreadedShelves::stepShelves(Run& run, int step)
{
    step_ = step;
    gate_.arrive_and_wait();
    below_[0] = run.stepShelves(0, participants_, step);
    gate_.arrive_and_wait();
    return std::accumulate(below_.begin(), below_.end(), 0);
}

void ThreadedShelves::help(int p)
{
    for (;;) {
        gate_.arrive_and_wait(); // a step is set up, or the run is over
        if (done_) return;
        below_[p] = run_.stepShelves(p, participants_, step_);
        gate_.arrive_and_wait();
    }
}

// The helpers that started wait at the start of a step: they see the run over and
// leave. The places of those that never started are given up.
void ThreadedShelves::stop()
{
    done_ = true;
    const int started = static_cast<int>(threads_.size()) + 1;
    for (int p = started; p < participants_; ++p) gate_.arrive_and_drop();
    gate_.arrive_and_wait();
    for (std::thread& t : threads_) t.join();
}

bool runOnThreads(Run& run, int participants)
{
    std::optional<ThreadedShelves> helpers;
    if (participants > 1) {
        try {
            helpers.emplace(run, participants);
        } catch (const std::system_error&) {
            // Too few threads: the run goes on the caller's thread alone.
        }
    }
    if (helpers) return run.run(*helpers);
    ShelfStepper alone;
    return run.run(alone);
}

int participantsFor(int threads, int shelves)
{
    return std::clamp(threads, 1, std::max(1, shelves));
}

} // namespace tovrik
