// The shelves of a run on threads. The shelves are separate air streams: the air of a
// shelf passes that shelf of every trolley in turn and meets no other shelf, so within
// one step the shelves can be stepped at the same time.
#ifndef TOVRIK_THREADS_H
#define TOVRIK_THREADS_H

#include <barrier>
#include <thread>
#include <vector>

#include "run.h"

namespace tovrik {

// The shelves of every step shared out among the caller's thread (participant 0) and
// helper threads 1 .. participants - 1, each in the run's tables of that participant.
// All end a step before the stop test over all products decides on the next, so a
// run gives the same bits on any number of threads. A step passes the barrier twice:
// when the caller has set it up, and when every participant has stepped its shelves.
class ThreadedShelves final : public ShelfStepper {
  public:
    // Starts the helper threads; if one cannot start, ends those that did and throws
    // std::system_error.
    ThreadedShelves(Run& run, int participants);
    ThreadedShelves(const ThreadedShelves&) = delete;
    ThreadedShelves& operator=(const ThreadedShelves&) = delete;
    ~ThreadedShelves() override;

    int participants() const override { return participants_; }
    int stepShelves(Run& run, int step) override;

  private:
    void help(int p);
    void stop();

    Run& run_;
    const int participants_;
    std::barrier<> gate_;
    std::vector<int> below_; // per participant: its products below the stop temperature
    int step_ = 0;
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
