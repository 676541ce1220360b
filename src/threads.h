// The shelves of a run on threads. The shelves are separate air streams: the air of a
// shelf passes that shelf of every trolley in turn and meets no other shelf, so within
// one step the shelves can be stepped at the same time.
#ifndef TOVRIK_THREADS_H
#define TOVRIK_THREADS_H

#include <atomic>
#include <thread>
#include <vector>

#include "meeting.h"
#include "run.h"

namespace tovrik {

// Where the threads of a run meet. Each arrival spins a while before it sleeps
// (awaitChange), since the others mostly come within microseconds: a meeting ends
// without a call into the kernel unless a thread waits long, and the last to arrive
// wakes sleepers only if there are any. The acquire and release of each meeting order every
// write before it before every read after it.
class SpinningGate {
  public:
    explicit SpinningGate(int parties) : parties_(parties) {}
    // Returns when all parties have arrived at this meeting.
    void arriveAndWait();
    // Fewer parties from this meeting on: only before the caller's own arrival at it,
    // while at least the caller has yet to arrive, so that the meeting cannot end early.
    void shrinkTo(int parties) { parties_.store(parties, std::memory_order_relaxed); }

  private:
    std::atomic<int> parties_;
    std::atomic<int> arrived_{0};
    std::atomic<unsigned> meeting_{0};
};

// The shelves of a run shared out among the caller's thread (participant 0) and helper
// threads 1 .. participants - 1, each in the run's tables of that participant. A run
// passes the gate twice in all: each participant steps its shelves through the run
// (Run::stepThrough), meeting the others only through what each has done (meeting.h).
// Every step's stop test is over all products, so a run gives the same bits on any
// number of threads.
class ThreadedShelves final : public ShelfStepper {
  public:
    // Starts the helper threads; if one cannot start, ends those that did and throws
    // std::system_error.
    ThreadedShelves(Run& run, int participants);
    ThreadedShelves(const ThreadedShelves&) = delete;
    ThreadedShelves& operator=(const ThreadedShelves&) = delete;
    ~ThreadedShelves() override;

    int participants() const override { return participants_; }
    RunEnd stepThrough(Run& run) override;

  private:
    void help(int p);
    void stop();

    Run& run_;
    const int participants_;
    SpinningGate gate_;
    bool done_ = false;
    std::vector<std::thread> threads_;
};

// Runs `run` with its shelves on `participants` threads (as many as the run was set up
// for), or on the caller's thread alone where threads cannot be started. Returns what
// Run::run returns.
bool runOnThreads(Run& run, int participants);

// The participants that a run on up to `threads` threads uses for `shelves` shelves:
// fewer than 1 counts as 1, more than there are shelves as one thread per shelf.
int participantsFor(int threads, int shelves);

} // namespace tovrik

#endif
