#include "stepping.h"

#include "stability.h"

namespace tovrik {

Stepping::Stepping(SteppingChoice choice, double tolerance, double longest, const Grid& grid, double density,
                   const termo::kurveform* kurver, const varselmottaker& varsler, double coldestAir,
                   const PropertyModel* composition)
    : fitted_(density, kurver, varsler), continuous_(density, varsler), controlledSchedule_(tolerance, longest),
      composition_(composition),
      stabilityNumber_(fixedTableStabilityNumber(grid, fitted_, coldestAir,
                                                 FixedStepTable::secondsOf(FixedStepTable::steps - 1))),
      controlled_(composition != nullptr || choice == SteppingChoice::controlled ||
                  (choice == SteppingChoice::automatic && !(stabilityNumber_ <= stableFixedTableLimit)))
{
}

const PropertyModel& Stepping::properties() const
{
    if (composition_ != nullptr) return *composition_;
    if (controlled_) return continuous_;
    return fitted_;
}

StepSchedule& Stepping::schedule()
{
    if (controlled_) return controlledSchedule_;
    return fixedTable_;
}

} // namespace tovrik
