// Push-through: the trolleys stand at positions 0 .. trolleys - 1 along the air,
// position 0 meeting the supply air. Every `interval` seconds the trolley at the exit
// leaves, every other moves one position on, and a trolley at the start temperature
// enters. The trolleys move at once; the air is the same stream all along. The run goes
// on cycle after cycle, the schedule's steps from its first again after every push and
// the step that would pass the push shortened to end at it, until the state at a push
// repeats the one at the push before within the tolerance.
#ifndef TOVRIK_PUSH_OPERATION_H
#define TOVRIK_PUSH_OPERATION_H

#include "operation.h"
#include "tunnel.h"

namespace tovrik {

// The settings of push-through.
struct PushThrough {
    double interval;   // s between pushes, a whole number of seconds
    bool againstAir;   // enters where the air leaves the tunnel and leaves where the supply air comes in
    bool startFull;    // starts full of trolleys at the start temperature; else empty, one enters a push
    double tolerance;  // K: the cycle is steady once no node at a push differs more from the push before
    int cycleLimit;    // the most cycles a run goes on for

    // The position a trolley enters at, and the one it leaves from, of `positions`.
    int entry(int positions) const { return againstAir ? positions - 1 : 0; }
    int exit(int positions) const { return againstAir ? 0 : positions - 1; }
};

// The settings from the names the registry's maker reads: "interval" (s),
// "againstAir" and "startFull" (1 or 0), "tolerance" (K) and "cycleLimit".
PushThrough pushThroughOf(const OperationSettings& settings);

class PushThroughOperation final : public Operation {
  public:
    // start() throws std::invalid_argument for a tunnel of no position, an interval
    // that is not longer than 0 s or a limit of no cycle.
    explicit PushThroughOperation(const PushThrough& push);

    // The state of every product at the push before, which the next push is compared
    // with.
    std::size_t room(int nodes, int products) const override;
    void start(Run& run, double* room) override;
    bool endsAtStopTest() const override { return false; }
    int lastStep() const override;
    StepPlan plan(int step) override;
    void retract(const StepPlan& rejected) override;
    bool stepEnded(const StepPlan& plan, bool& reached) override;

  private:
    // Where the cycle stands after the last step laid out.
    struct Clock {
        int cycleStep = 1;       // the schedule's step in the cycle
        double cycleTime = 0.0;  // s since the push before
        double time = 0.0;       // s since the run started
        double lastLength = 0.0; // s: the step before, and so the spacing of the levels the next step reads
    };
    double changeSinceLastPush(int step);
    void pushTrolleys(int step);

    PushThrough push_;
    Run* run_ = nullptr;
    double* atLastPush_ = nullptr; // each position's fields at the push before, K
    bool heldAtLastPush_[mostTrolleys] = {};
    int cycle_ = 1;
    Clock clock_;
    Clock before_; // before the last step laid out
};

} // namespace tovrik

#endif
