#include "run.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "frysparallell.h"
#include "model_link.h"
#include "model_warnings.h"

namespace tovrik::scenario {
namespace {

static_assert(maxSteps == tovrik::maksSteg);

// Thrown through the model from the step callback when the caller stops the run; the
// model hands it on without ending threads, and runScenario catches it.
struct RunStopped {
    int steg;
};

std::vector<Message> errorsOf(std::vector<Message> messages)
{
    std::erase_if(messages, [](const Message& m) { return m.severity != Message::Severity::error; });
    return messages;
}

std::string joined(const std::vector<Message>& messages)
{
    std::string text;
    for (const Message& m : messages) {
        if (!text.empty()) text += '\n';
        text += describe(m);
    }
    return text;
}

void checkRunnable(const Scenario& scenario, const RunControl& control)
{
    std::vector<Message> errors = errorsOf(validate(scenario));
    const std::vector<Message> fieldErrors = checkFieldChoice(control.fields, scenario);
    errors.insert(errors.end(), fieldErrors.begin(), fieldErrors.end());
    if (!errors.empty()) throw ScenarioError(std::move(errors));
}

bool everyProductBelowStop(const tovrik::modell& m, int steg)
{
    for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
            if (!m.produktUnderStopp(vogn, hylle, steg)) return false;
        }
    }
    return true;
}

tovrik::Fremdrift stepCallback(const tovrik::modell& m, const ProgressCallback& progress)
{
    if (!progress) return {};
    return [&m, &progress](int steg, std::int32_t sekunder) {
        const double above = warmestNode(m, steg) - m.produkt.simstopp;
        if (!progress(StepProgress{steg, sekunder, above})) throw RunStopped{steg};
    };
}

} // namespace

ScenarioError::ScenarioError(std::vector<Message> messages)
    : std::invalid_argument(joined(messages)), messages_(std::move(messages))
{
}

std::vector<Message> checkFieldChoice(const FieldChoice& choice, const Scenario& scenario)
{
    std::vector<Message> errors;
    const auto error = [&errors](std::string text) {
        errors.push_back({Message::Severity::error, "", 0, 0, "", std::move(text)});
    };
    const ProduktSettings& p = scenario.produkt;
    if (choice.products == FieldChoice::Products::some) {
        for (const Slot& s : choice.some) {
            if (s.vogn < 0 || s.vogn >= p.antallVogner) {
                error(fmt::format("field of trolley {}: the scenario has {} trolleys", s.vogn, p.antallVogner));
            } else if (s.hylle < 0 || s.hylle >= p.antallHOY) {
                error(fmt::format("field of shelf {}: the scenario has {} shelves", s.hylle, p.antallHOY));
            }
        }
    }
    if (choice.products != FieldChoice::Products::none && !choice.everyStep) {
        for (const std::optional<int>& steg : choice.steps) {
            if (steg && (*steg < 0 || *steg >= maxSteps)) {
                error(fmt::format("field at step {}: steps lie within 0 .. {}", *steg, maxSteps - 1));
            }
        }
    }
    return errors;
}

namespace {

// Runs a checked scenario in `m`, which may have run before.
RunResults runChecked(const Scenario& scenario, tovrik::modell& m, const RunControl& control)
{
    applyTo(scenario, m);
    detail::WarningCounter warnings(m);
    bool stopReached = false;
    bool stopped = false;
    try {
        const std::int32_t result = tovrik::frysTunnelParallell(m, control.threads, stepCallback(m, control.progress));
        if (result < 0) throw std::logic_error("the model refused to run a validated scenario");
        stopReached = result == 0;
    } catch (const RunStopped& s) {
        // The run ends at the step it was stopped after, with its clock, as the model
        // ends a run at its final step.
        m.simuleringstid.omganger = s.steg;
        m.tidsOmgjorer();
        stopReached = everyProductBelowStop(m, s.steg);
        stopped = true;
    }
    RunResults results = readResults(m, stopReached, stopped, control.fields);
    results.warnings = warnings.take();
    return results;
}

} // namespace

struct RunInstance::Model {
    std::unique_ptr<tovrik::modell> m;
};

RunInstance::RunInstance() : model_(std::make_unique<Model>()) {}

RunInstance::~RunInstance() = default;

RunResults RunInstance::run(const Scenario& scenario, const RunControl& control)
{
    // Checked before the model is made, so that a scenario that cannot run costs nothing.
    checkRunnable(scenario, control);
    if (!model_->m) model_->m = tovrik::nyModell();
    return runChecked(scenario, *model_->m, control);
}

RunResults runScenario(const Scenario& scenario, const RunControl& control)
{
    return RunInstance().run(scenario, control);
}

int coreCount()
{
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

} // namespace tovrik::scenario
