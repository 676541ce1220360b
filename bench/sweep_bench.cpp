// frysetunnel sweep of the default tunnel: 16 combinations (4 supply air temperatures
// × 4 air speeds), with one job, a few more, and a job per core. Each run after the
// first reports its speed-up over one job. With 16 runs of about the same length, N
// jobs need ceil(16 / N) rounds, which holds the speed-up near 16 / ceil(16 / N):
// about 8 for 8 to 15 jobs.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "sweep/sweep.h"

namespace {

const std::vector<std::string> sixteenCombinations = {"tunnel.temp=233.15:243.15:4", "hastighet=2:5:4"};
constexpr double combinations = 16;

// Seconds of the one-job sweep, for the speed-up of the runs after it.
double oneJobSeconds = 0;

void sweepDefaultTunnel(benchmark::State& state)
{
    frysetunnel::SweepOptions options;
    options.vary = sixteenCombinations;
    options.jobs = static_cast<int>(state.range(0));
    options.out = "/dev/null";
    options.quiet = true;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (frysetunnel::sweepCommand(options) != 0) state.SkipWithError("the sweep failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    seconds /= static_cast<double>(state.iterations());
    if (state.range(0) == 1) oneJobSeconds = seconds;
    state.counters["jobs"] = static_cast<double>(state.range(0));
    state.counters["runs_per_s"] = combinations / seconds;
    if (oneJobSeconds > 0) state.counters["speedup"] = oneJobSeconds / seconds;
}

// 1, 2, 4 and 8 jobs as far as there are cores, then one per core; jobs 1 first, so
// that the runs after it find its time.
void jobCounts(benchmark::internal::Benchmark* b)
{
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    for (int jobs = 1; jobs < cores && jobs <= 8; jobs *= 2) b->Arg(jobs);
    b->Arg(cores);
}

BENCHMARK(sweepDefaultTunnel)
    ->Apply(jobCounts)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
