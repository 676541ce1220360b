// The sweep and merge commands of frysetunnel's command line.
#ifndef FRYSETUNNEL_SWEEP_CLI_H
#define FRYSETUNNEL_SWEEP_CLI_H

#include <optional>

#include <CLI/CLI.hpp>

#include "sweep/merge.h"
#include "sweep/sweep.h"

namespace frysetunnel {

class SweepCommandLine {
  public:
    // Adds the commands to `app`; they read their options when `app` parses.
    explicit SweepCommandLine(CLI::App& app);
    SweepCommandLine(const SweepCommandLine&) = delete;
    SweepCommandLine& operator=(const SweepCommandLine&) = delete;

    // The exit status of the sweep or merge command, or none when neither was given.
    std::optional<int> run() const;

  private:
    SweepOptions sweep_;
    MergeOptions merge_;
    CLI::App* sweepCommand_;
    CLI::App* mergeCommand_;
};

} // namespace frysetunnel

#endif
