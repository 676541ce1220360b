#include "schedule.h"

#include <algorithm>
#include <cmath>

namespace tovrik {

// A change of `change_` in a step of `last_` s scales roughly with the step, so
// last_ * tolerance / change is the step that would have met the tolerance; growth is
// held to a doubling so that a quiet step does not leap past the next change.
double ControlledSchedule::propose(int step)
{
    if (step < 3 || !heard_) return last_ = 1;
    double next = 2 * last_;
    if (!std::isfinite(change_)) next = 1;
    else if (change_ > 0) next = std::min(next, last_ * tolerance_ / change_);
    next = std::floor(std::min(next, longest_));
    return last_ = std::max(next, 1.0);
}

bool ControlledSchedule::accepts(int, double, double largestChange)
{
    change_ = largestChange;
    heard_ = true;
    return true;
}

} // namespace tovrik
