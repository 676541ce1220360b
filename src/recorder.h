// What a run keeps. The run holds only the time levels its scheme needs; after each
// product step it hands the step to the recorder that its owner gave it, which keeps
// what the owner asked for.
#ifndef TOVRIK_RECORDER_H
#define TOVRIK_RECORDER_H

#include "scheme.h"

namespace tovrik {

// The sizes of a run, told to the recorder before its first step.
struct RunShape {
    int trolleys;
    int shelves;
    GridShape grid;         // of every product's field
    int capacity;           // the most steps of the run, the two start steps included
    double startTemperature; // of every node at steps 0 and 1, K
    double stopTemperature;  // every node of every product must get below it, K
};

// One product after one step.
struct ProductStep {
    int trolley;
    int shelf;
    int step;
    double time;        // simulated seconds at the end of the step
    ConstFieldRef field; // the new temperatures, lines along the grid's last axis, K
    double airMet;      // K
    double airAfter;    // K
    double h;           // surface heat-transfer coefficient, W/(m2 K)
    double heatFlow;    // from the product during the step, W
    double heatRemoved; // from the product since the start, J
    bool belowStop;     // every node strictly below the stop temperature
    FieldExtremes extremes; // of `field`, found with the stop test
};

// The end of one cycle of a push-through run, just before its push.
struct CycleEnd {
    int cycle;      // 1, 2, ...
    double time;    // simulated seconds since the run started
    // The largest change of an interior node at any position since the push before, K:
    // infinite while a position is filled or emptied from one push to the next, NaN
    // when a node is not a number.
    double change;
    bool leaving;   // a trolley stands at the exit and leaves at this push
    bool complete;  // the cycle lasted its interval; not so when the schedule ran out of steps first
};

class Recorder {
  public:
    virtual ~Recorder() = default;
    // Before the first step, on the caller's thread.
    virtual void start(const RunShape&) {}
    // After each product step. In a run on several threads it is called from all of
    // them at once, never twice at once for the same product.
    virtual void product(const ProductStep&) = 0;
    // On the caller's thread after every product of step `step` of `length` seconds,
    // which ends `time` seconds in. An exception from here ends the run.
    virtual void stepDone(int step, double time, double length) = 0;
    // In a push-through run, on the caller's thread after the last step of every cycle,
    // where the step numbers start again at 2.
    virtual void cycleDone(const CycleEnd&) {}
    // After the last step: `finalStep`, and whether every product got below the stop
    // temperature.
    virtual void finish(int finalStep, bool frozen) = 0;
};

} // namespace tovrik

#endif
