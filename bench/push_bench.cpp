// Push-through tunnels against the batch: the default tunnel as a batch, the same
// tunnel run push-through to its steady cycle (6 positions, every 1 h 50 min against
// the air, as examples/push_through.toml), and the search for its shortest interval;
// all on one thread, through the scenario layer as frysetunnel runs them. The
// counters give the runs of the search and its time in steady-state runs.
#include <benchmark/benchmark.h>

#include "scenario/interval_search.h"
#include "scenario/run.h"

namespace {

using tovrik::scenario::RunControl;
using tovrik::scenario::Scenario;

Scenario pushThrough()
{
    Scenario s;
    s.drift.modus = 1;
    s.drift.intervall = 6600;
    return s;
}

void BM_BatchDefault(benchmark::State& state)
{
    const RunControl one;
    for (auto _ : state) benchmark::DoNotOptimize(tovrik::scenario::runScenario(Scenario{}, one));
}

void BM_PushThroughSteady(benchmark::State& state)
{
    const RunControl one;
    int cycles = 0;
    for (auto _ : state) cycles = std::get<tovrik::scenario::PushThroughResults>(tovrik::scenario::runScenario(pushThrough(), one).operation).cycles;
    state.counters["cycles"] = cycles;
}

void BM_ShortestInterval(benchmark::State& state)
{
    const RunControl one;
    int runs = 0;
    for (auto _ : state) runs = tovrik::scenario::findShortestInterval(pushThrough(), one).runs();
    state.counters["runs"] = runs;
}

} // namespace

BENCHMARK(BM_BatchDefault)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PushThroughSteady)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShortestInterval)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
