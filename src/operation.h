// How a tunnel is run: an operation decides, step by step, which trolley stands at
// which position, when trolleys enter, move and leave, each step's length and the air
// it meets, and when the run ends. The run's one loop (run.h) asks its operation; a
// batch and push-through are two kinds, and a new kind is one class registered here by
// name, which the scenario layer makes from what the scenario names.
#ifndef TOVRIK_OPERATION_H
#define TOVRIK_OPERATION_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrik {

class Run;

// What every participant needs of one step; the operation lays it out.
struct StepPlan {
    int step;          // of the run, which picks the time levels
    int recordStep;    // told to the recorder: the run's, or the cycle's
    double length;     // s
    double clock;      // told to the recorder: the run's time, or the cycle's, s
    double supply;     // the supply air, K
    // The older level of the three-level scheme is taken back to one step before the
    // newer one where the step length jumps (this factor, else 1).
    double olderScale;
    // The operation acts on the run once this step has ended (a push), so no step after
    // it is laid out before.
    bool closes;
};

// The last step of a run, as the run counts it and as the recorder was told, and
// whether the run reached its end: every product below the stop temperature (a batch),
// or a steady cycle (push-through).
struct RunEnd {
    int step;
    int recordStep;
    bool reached;
};

class Operation {
  public:
    virtual ~Operation() = default;
    // Doubles of the run's room that the operation takes, for `products` products of
    // `nodes` nodes each (the room runRoom gives the run is besides).
    virtual std::size_t room(int /*nodes*/, int /*products*/) const { return 0; }
    // Before the first step, every place's products at the start temperature in steps 0
    // and 1: where the trolleys stand (Run::positions), in `room` of room() doubles.
    // The operation keeps `run` for the calls that follow.
    virtual void start(Run& run, double* room) = 0;
    // Whether the run ends at the first step whose every product passes the stop test,
    // or at lastStep(); otherwise the operation ends it (stepEnded), or lastStep() does
    // without reaching its end.
    virtual bool endsAtStopTest() const = 0;
    // The last step that the run may take.
    virtual int lastStep() const = 0;
    // Lays out step `step`, the step after the one laid out before, taking its length
    // from the run's schedule.
    virtual StepPlan plan(int step) = 0;
    // Takes back the plan of a step that the schedule rejected, the last laid out, so
    // that plan() lays out the same step again.
    virtual void retract(const StepPlan& rejected) = 0;
    // After every product of `plan`'s step is told to the recorder and the recorder has
    // heard that the step is done: the operation's own work between steps. Returns
    // whether the run ends with this step, and sets `reached` then.
    virtual bool stepEnded(const StepPlan& plan, bool& reached) = 0;
};

// Named numbers that an operation is made from: the scenario's settings of it.
class OperationSettings {
  public:
    OperationSettings& set(std::string name, double value);
    // The number set as `name`; throws std::invalid_argument naming it when none was.
    double number(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, double>> values_;
};

using OperationMaker = std::function<std::unique_ptr<Operation>(const OperationSettings&)>;

// Adds a kind of operation under `name`; throws std::invalid_argument when the name is
// taken. Safe to call while runs make operations on other threads.
void registerOperation(std::string name, OperationMaker make);

// A new operation of the kind registered as `name`, made from `settings`; throws
// std::invalid_argument for a name that is not registered, or from the kind's maker for
// settings it cannot use.
std::unique_ptr<Operation> makeOperation(std::string_view name, const OperationSettings& settings = {});

// The names of every kind registered, in the order they were registered.
std::vector<std::string> operationNames();

} // namespace tovrik

#endif
