#include "threads.h"

#include <algorithm>
#include <optional>
#include <system_error>

namespace tovrik {

void SpinningGate::arriveAndWait()
{
    const unsigned meeting = meeting_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == parties_.load(std::memory_order_relaxed)) {
        arrived_.store(0, std::memory_order_relaxed);
        meeting_.store(meeting + 1, std::memory_order_release);
        meeting_.notify_all();
        return;
    }
    awaitChange(meeting_, meeting);
}

ThreadedShelves::ThreadedShelves(Run& run, int participants)
    : run_(run), participants_(participants), gate_(participants)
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

// The helpers leave their stepThrough when the run ends or the caller gives it up;
// the second meeting waits for them either way.
RunEnd ThreadedShelves::stepThrough(Run& run)
{
    gate_.arriveAndWait();
    RunEnd end{};
    try {
        end = run.stepThrough(0, participants_);
    } catch (...) {
        gate_.arriveAndWait();
        throw;
    }
    gate_.arriveAndWait();
    return end;
}

void ThreadedShelves::help(int p)
{
    for (;;) {
        gate_.arriveAndWait(); // a run starts, or the helpers are done
        if (done_) return;
        run_.stepThrough(p, participants_);
        gate_.arriveAndWait();
    }
}

// The helpers that started wait at the start of a run: they see the run over and
// leave. The places of those that never started are given up.
void ThreadedShelves::stop()
{
    done_ = true;
    gate_.shrinkTo(static_cast<int>(threads_.size()) + 1);
    gate_.arriveAndWait();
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
