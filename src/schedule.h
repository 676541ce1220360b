// Step schedules: the length of every step of a run. Steps 0 and 1 hold the start
// state (the three-level scheme needs two levels before its first step); the run
// computes steps 2, 3, ... and asks the schedule for each one's length just before it.
#ifndef TOVRIK_SCHEDULE_H
#define TOVRIK_SCHEDULE_H

namespace tovrik {

class StepSchedule {
  public:
    virtual ~StepSchedule() = default;
    // The most steps a run may have, the two start steps included.
    virtual int capacity() const = 0;
    // Length of step `step`, s, for 0 <= step < capacity(). The run asks for its steps
    // in order, once each, so a schedule may keep state between them.
    virtual double lengthOf(int step) = 0;
};

// The fixed step table: 1 s for the two start steps, then one second longer per step
// up to 349 s at step 350, and 350 s from there on, for 800 steps in all.
class FixedStepTable final : public StepSchedule {
  public:
    static constexpr int steps = 800;
    int capacity() const override { return steps; }
    double lengthOf(int step) override { return secondsOf(step); }
    // The same length as a whole number of seconds.
    static int secondsOf(int step) { return step < 2 ? 1 : step <= 350 ? step - 1 : 350; }
};

} // namespace tovrik

#endif
