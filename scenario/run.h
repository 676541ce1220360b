// The run of a scenario for every front end: a model instance of its own (or a
// RunInstance kept for many runs), the scenario applied, the run on as many threads
// as asked, and the results read once. Runs on different threads share nothing, so front ends may run
// as many at once as they have memory for (a model instance is about 322 MB of
// address space, touched as the run goes).
#ifndef TOVRIK_SCENARIO_RUN_H
#define TOVRIK_SCENARIO_RUN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "results.h"
#include "scenario.h"

namespace tovrik::scenario {

// A run has at most this many steps, 0 .. maxSteps - 1.
inline constexpr int maxSteps = 800;

// Where a run stands after one computed step.
struct StepProgress {
    int steg = 0;
    std::int32_t seconds = 0;     // simulated seconds at the end of the step
    double warmestAboveStop = 0;  // warmest node of all products above the stop temperature, K
};

// Hears of every computed step on the thread that called runScenario; false stops the
// run there, and the results are those up to that step.
using ProgressCallback = std::function<bool(const StepProgress& progress)>;

struct RunControl {
    int threads = 1;          // threads that step the shelves; the results are the same for any count
    ProgressCallback progress; // may be empty
    FieldChoice fields;       // the temperature fields to read back
};

// A scenario that did not pass validate(), or fields that do not exist in it: nothing ran.
class ScenarioError : public std::invalid_argument {
  public:
    explicit ScenarioError(std::vector<Message> messages);
    const std::vector<Message>& messages() const { return messages_; }

  private:
    std::vector<Message> messages_;
};

// What keeps the fields of `choice` from being read in a run of `scenario`: a
// trolley, shelf or step that does not exist, one error each; empty when nothing does.
std::vector<Message> checkFieldChoice(const FieldChoice& choice, const Scenario& scenario);

// A model instance that runs one scenario after another: a run sets every table it
// reads, so its results do not depend on what the instance ran before. The model is
// made at the first run (about 322 MB of address space, touched as the run goes), so
// that an instance costs nothing until it runs. One thread at a time may use it.
class RunInstance {
  public:
    RunInstance();
    ~RunInstance();
    RunInstance(const RunInstance&) = delete;
    RunInstance& operator=(const RunInstance&) = delete;

    // Runs `scenario` and reads its results. Throws ScenarioError when validate() or
    // checkFieldChoice() finds an error, std::bad_alloc when there is no memory for
    // the model.
    RunResults run(const Scenario& scenario, const RunControl& control = {});

  private:
    struct Model;
    std::unique_ptr<Model> model_;
};

// Runs `scenario` in a model instance of its own and reads its results, as
// RunInstance::run.
RunResults runScenario(const Scenario& scenario, const RunControl& control = {});

// One thread per core, at least one.
int coreCount();

} // namespace tovrik::scenario

#endif
