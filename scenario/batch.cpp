#include "scenario/batch.h"

#include <cstdint>
#include <vector>

#include "scenario/recording.h"
#include "scenario/refrigeration.h"
#include "threads.h" // the model's run, whose header shares its name with the layer's

namespace tovrik::scenario::detail {
namespace {

// Thrown through the model from the step callback when the caller stops the run; the
// model hands it on without ending threads, and runBatch catches it.
struct RunStopped {
    int steg;
};

bool everyProductBelowStop(const Recording& r, int steg)
{
    for (int vogn = 0; vogn < r.trolleys(); ++vogn) {
        for (int hylle = 0; hylle < r.shelves(); ++hylle) {
            if (!r.belowStop(vogn, hylle, steg)) return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<tovrik::Operation> batchOperation(const Scenario&)
{
    return tovrik::makeOperation("batch");
}

std::size_t batchBytes(const RunSize& size, const RunControl& control)
{
    const int products = size.trolleys * size.shelves;
    return (tovrik::runRoom(size.shape, products, size.participants) + size.operationRoom) * sizeof(double) +
           Recording::bytesFor(size.trolleys, size.shelves, size.shape, size.capacity, control.fields, size.probes);
}

RunResults runBatch(const RunParts& parts, const RunControl& control)
{
    const Scenario& scenario = parts.scenario;
    const ProduktSettings& p = scenario.produkt;
    tovrik::TunnelAssembly& assembly = parts.assembly;
    const tovrik::Stepping& stepping = assembly.stepping();
    const double stop = assembly.stopTemperature();
    RefrigerationRecording plant(assembly.stepping().schedule().capacity());
    const std::unique_ptr<tovrik::Operation> operation = withPlant(scenario, batchOperation(scenario), &plant);
    std::vector<double> room(assembly.room(parts.participants, *operation));
    StepHook hook;
    if (control.progress) {
        hook = [&control, stop](int steg, std::int32_t seconds, double warmest) {
            if (!control.progress(StepProgress{steg, seconds, warmest - stop})) throw RunStopped{steg};
        };
    }
    Recording recording(p.antallVogner, p.antallHOY, assembly.grid().shape(), assembly.stepping().schedule().capacity(),
                        control.fields, recordedProbes(scenario, assembly.grid()), std::move(hook));
    tovrik::Run run(assembly.setup(operation.get()), room, recording, parts.participants);
    bool stopReached = false;
    bool stopped = false;
    try {
        stopReached = tovrik::runOnThreads(run, parts.participants);
    } catch (const RunStopped& s) {
        // The run ends at the step it was stopped after, with its clock, as the model
        // ends a run at its final step.
        recording.stopAt(s.steg);
        stopReached = everyProductBelowStop(recording, s.steg);
        stopped = true;
    }
    const RunFacts facts{scenario,           assembly.grid(),         stepping.properties(), stop,
                         assembly.heatToStop(), stepping.controlled(), stepping.stabilityNumber()};
    RunResults results = readResults(facts, recording, stopReached, stopped, control.fields);
    if (scenario.anlegg.inUse()) {
        results.refrigeration =
            readRefrigeration(scenario, plant, std::get<BatchResults>(results.operation).plant.batchMass);
    }
    return results;
}

} // namespace tovrik::scenario::detail
