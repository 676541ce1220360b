// The plant around the tunnel against the fixed supply air it replaces: the default
// tunnel as a batch and pushed through to its steady cycle, each with no plant and with
// a plant that holds its set point (so both freeze alike), on one thread and on four.
// The plant loop lays its steps out one at a time, so the participants meet every
// step; run with --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
// and compare the medians.
#include <benchmark/benchmark.h>

#include "scenario/run.h"

namespace {

using tovrik::scenario::RunControl;
using tovrik::scenario::Scenario;

// 60 kW at -40 °C with 4 kW of fans: the default tunnel's peak of 35 kW with room.
Scenario withPlant(Scenario s, bool plant)
{
    if (!plant) return s;
    s.anlegg.kapasitet = 60000;
    s.anlegg.stigning = 1500;
    s.anlegg.UA = 30000;
    s.anlegg.vifteEffekt = 4000;
    return s;
}

Scenario pushThrough()
{
    Scenario s;
    s.drift.modus = 1;
    s.drift.intervall = 6600;
    return s;
}

void BM_Batch(benchmark::State& state)
{
    RunControl control;
    control.threads = static_cast<int>(state.range(1));
    const Scenario s = withPlant(Scenario{}, state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(tovrik::scenario::runScenario(s, control));
}

void BM_PushThrough(benchmark::State& state)
{
    RunControl control;
    control.threads = static_cast<int>(state.range(1));
    const Scenario s = withPlant(pushThrough(), state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(tovrik::scenario::runScenario(s, control));
}

} // namespace

// Arguments: with a plant (1) or the fixed supply air (0), and the threads.
BENCHMARK(BM_Batch)->ArgsProduct({{0, 1}, {1, 4}})->ArgNames({"plant", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PushThrough)->ArgsProduct({{0, 1}, {1, 4}})->ArgNames({"plant", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
