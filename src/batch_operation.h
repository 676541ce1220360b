// A batch: every trolley enters at once, at the start temperature, and stays until the
// run ends, at the first step where every product lies below the stop temperature or
// at the schedule's last step. The steps follow the schedule from its first.
#ifndef TOVRIK_BATCH_OPERATION_H
#define TOVRIK_BATCH_OPERATION_H

#include "operation.h"

namespace tovrik {

class BatchOperation final : public Operation {
  public:
    void start(Run& run, double* room) override;
    bool endsAtStopTest() const override { return true; }
    int lastStep() const override;
    StepPlan plan(int step) override;
    void retract(const StepPlan& rejected) override;
    bool stepEnded(const StepPlan& plan, bool& reached) override;

  private:
    Run* run_ = nullptr;
    double time_ = 0.0;   // simulated seconds at the end of the last step laid out
    double before_ = 0.0; // s, time_ before that step
};

} // namespace tovrik

#endif
