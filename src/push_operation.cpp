#include "push_operation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "run.h"

namespace tovrik {

PushThrough pushThroughOf(const OperationSettings& s)
{
    return {s.number("interval"), s.number("againstAir") != 0.0, s.number("startFull") != 0.0, s.number("tolerance"),
            static_cast<int>(s.number("cycleLimit"))};
}

PushThroughOperation::PushThroughOperation(const PushThrough& push) : push_(push) {}

std::size_t PushThroughOperation::room(int nodes, int products) const
{
    return std::size_t(products) * nodes;
}

// The tunnel starts full or with one trolley at the entry; the state at the start is
// the first that a push is compared with. Settings it cannot run are refused here,
// before the first step.
void PushThroughOperation::start(Run& run, double* room)
{
    const int positions = run.tunnel().trolleys;
    if (positions < 1) throw std::invalid_argument("a push-through tunnel needs at least one trolley position");
    if (!(push_.interval > 0.0) || push_.cycleLimit < 1) {
        throw std::invalid_argument("push-through needs an interval longer than 0 s and at least one cycle");
    }
    run_ = &run;
    atLastPush_ = room;
    Positions& at = run.positions();
    if (push_.startFull) {
        at.fill(positions);
    } else {
        at.clear(positions);
        at.enter(push_.entry(positions));
    }
    std::fill_n(heldAtLastPush_, positions, false);
    cycle_ = 1;
    clock_ = {};
    changeSinceLastPush(1);
}

// The operation ends the run at a push, whatever the step.
int PushThroughOperation::lastStep() const
{
    return std::numeric_limits<int>::max();
}

// The schedule's next step of the cycle, shortened to end at the push; where that or the
// cycle's first step changes the step length, the older level is taken back to one step
// before the newer (three-level scheme). A step that ends the cycle, or the schedule's
// steps, closes: the push and the comparison wait for it.
StepPlan PushThroughOperation::plan(int step)
{
    before_ = clock_;
    Clock& c = clock_;
    const int capacity = run_->schedule().capacity();
    ++c.cycleStep;
    double length = run_->schedule().propose(c.cycleStep);
    const bool shortened = c.cycleTime + length > push_.interval;
    if (shortened) length = push_.interval - c.cycleTime;
    const bool jump = (c.cycleStep == 2 || shortened) && c.lastLength > 0 && length != c.lastLength;
    const double olderScale = run_->scheme() == Scheme::threeLevel && jump ? length / c.lastLength : 1.0;
    c.cycleTime = c.cycleTime + length;
    c.time = c.time + length;
    c.lastLength = length;
    const bool closes = !(c.cycleTime < push_.interval) || c.cycleStep >= capacity - 1;
    return {step, c.cycleStep, length, c.cycleTime, run_->tunnel().supply.at(c.time), olderScale, closes};
}

void PushThroughOperation::retract(const StepPlan&)
{
    clock_ = before_;
}

// At the end of a cycle: the cycle told to the recorder, and the run ends once the
// state at the push repeats the push before, or at the cycle limit, or where the
// schedule ran out of steps first; else the trolleys are pushed.
bool PushThroughOperation::stepEnded(const StepPlan& plan, bool& reached)
{
    if (!plan.closes) return false;
    const int exit = push_.exit(run_->tunnel().trolleys);
    const bool complete = !(clock_.cycleTime < push_.interval);
    const double change = changeSinceLastPush(plan.step);
    run_->recorder().cycleDone({cycle_, clock_.time, change, run_->positions().held(exit), complete});
    reached = complete && change <= push_.tolerance;
    if (!complete || reached || cycle_ >= push_.cycleLimit) return true;
    pushTrolleys(plan.step);
    ++cycle_;
    clock_.cycleStep = 1;
    clock_.cycleTime = 0.0;
    return false;
}

// The largest change of an interior node from every position's fields at the push
// before to those of step `step`, which are kept for the next push: infinite where a
// position was filled or emptied in between.
double PushThroughOperation::changeSinceLastPush(int step)
{
    const Run& run = *run_;
    const int shelves = run.tunnel().shelves;
    const GridShape shape = run.grid().shape();
    const int nodes = shape.nodes();
    double change = 0.0;
    for (int v = 0; v < run.tunnel().trolleys; ++v) {
        const bool held = run.positions().held(v);
        if (held != heldAtLastPush_[v]) change = std::numeric_limits<double>::infinity();
        heldAtLastPush_[v] = held;
        if (!held) continue;
        for (int h = 0; h < shelves; ++h) {
            const ConstFieldRef now = run.field(run.positions().at(v), h, step);
            const FieldRef before{atLastPush_ + (std::size_t(v) * shelves + h) * nodes, shape.lineLength()};
            keepLarger(change, largestChange(now, before, shape));
            std::copy_n(now.data, nodes, before.data);
        }
    }
    return change;
}

// The trolley at the exit leaves and the one entering starts in the two levels that
// the next step reads.
void PushThroughOperation::pushTrolleys(int step)
{
    const int positions = run_->tunnel().trolleys;
    const int place = run_->positions().push(push_.entry(positions), push_.exit(positions));
    run_->startPlace(place, step);
}

} // namespace tovrik
