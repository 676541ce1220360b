// frysetunnel sweep: the combinations of a sweep (scenario/sweep.h) checked, run on
// several model instances at once and written one CSV row each, to a file or
// standard output. A sweep can be split into shards that run on different machines
// and are merged into the table one machine would have written.
#ifndef FRYSETUNNEL_SWEEP_H
#define FRYSETUNNEL_SWEEP_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layer.h"

namespace frysetunnel {

struct SweepOptions {
    std::optional<std::string> scenarioFile; // none: the built-in default tunnel
    std::vector<std::string> vary;           // "KEY=FROM:TO:COUNT", "KEY=V1,V2,..." or, sampled, "KEY=FROM..TO"
    std::optional<std::string> sample;       // "lhs:N" or "sobol:N"; none: every combination of the values
    std::optional<std::uint64_t> seed;       // of the sample; none: 0
    std::optional<int> jobs;                 // none: one per processor allowed
    std::optional<std::string> shard;        // "K/N"
    std::optional<std::string> out;          // none or "-": standard output
    bool quiet = false;                      // no progress line
    bool shortest = false;                   // each push-through combination searches its shortest interval
    bool resume = false;                     // keep the rows of the interrupted table of `out`, run the rest
};

// Checks the options and every combination, runs them and writes the table; the
// program's exit status.
int sweepCommand(const SweepOptions& options);

} // namespace frysetunnel

#endif
