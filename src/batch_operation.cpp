#include "batch_operation.h"

#include "run.h"

namespace tovrik {

void BatchOperation::start(Run& run, double*)
{
    run_ = &run;
    run.positions().fill(run.tunnel().trolleys);
    time_ = 0.0;
}

int BatchOperation::lastStep() const
{
    return run_->schedule().capacity() - 1;
}

// The run's time moved on by the step's length.
StepPlan BatchOperation::plan(int step)
{
    const double length = run_->schedule().propose(step);
    before_ = time_;
    time_ = time_ + length;
    return {step, step, length, time_, run_->tunnel().supply.at(time_), 1.0, false};
}

void BatchOperation::retract(const StepPlan&)
{
    time_ = before_;
}

bool BatchOperation::stepEnded(const StepPlan&, bool&)
{
    return false;
}

} // namespace tovrik
