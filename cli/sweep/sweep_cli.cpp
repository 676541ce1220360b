#include "sweep/sweep_cli.h"

namespace frysetunnel {

SweepCommandLine::SweepCommandLine(CLI::App& app)
{
    sweepCommand_ = app.add_subcommand(
        "sweep", "Run a scenario once for every combination of the varied settings and write one CSV row each");
    sweepCommand_->add_option("FILE", sweep_.scenarioFile, "Scenario file (TOML); without it, the built-in default tunnel");
    sweepCommand_
        ->add_option("--vary", sweep_.vary,
                     "A setting and its values: KEY=FROM:TO:COUNT (COUNT evenly spaced values, both ends "
                     "included) or KEY=V1,V2,...; KEY as in the scenario file (tunnel.temp, produkt.Hoyde, "
                     "hastighet, ...). Repeatable: every combination runs, the first --vary changing slowest. "
                     "With --sample, KEY=FROM..TO: the range the sample draws the setting from")
        ->type_name("KEY=VALUES")
        ->allow_extra_args(false);
    sweepCommand_
        ->add_option("--sample", sweep_.sample,
                     "Run N points drawn over the ranges of the --vary options instead of every combination: "
                     "lhs:N, a Latin hypercube, or sobol:N, a scrambled Sobol sequence (N a power of 2 keeps "
                     "its balance)")
        ->type_name("DESIGN:N");
    sweepCommand_->add_option("--seed", sweep_.seed, "The seed of the sample's random numbers (default 0)")
        ->type_name("SEED");
    sweepCommand_->add_option("-j,--jobs", sweep_.jobs, "Runs at once (default: one per processor this process may use)")
        ->type_name("N");
    sweepCommand_
        ->add_option("--shard", sweep_.shard,
                     "Run only part K of N (K = 1 .. N): combinations K-1, K-1+N, K-1+2N, ...; join the parts "
                     "with 'frysetunnel merge'")
        ->type_name("K/N");
    sweepCommand_->add_option("-o,--out", sweep_.out, "Write the table to FILE instead of standard output")
        ->type_name("FILE");
    sweepCommand_->add_flag("--shortest-interval", sweep_.shortest,
                            "Push-through: every combination searches its shortest push interval and gives the "
                            "steady cycle at it");
    sweepCommand_->add_flag("--resume", sweep_.resume,
                            "Go on with the table of --out FILE that an interrupted sweep left (FILE.partial, or "
                            "FILE itself): keep its rows and run only the combinations missing");
    sweepCommand_->add_flag("-q,--quiet", sweep_.quiet, "No progress line on the terminal");

    mergeCommand_ = app.add_subcommand(
        "merge", "Join the tables of the shards of one sweep into the table of the whole sweep");
    mergeCommand_->add_option("FILES", merge_.files, "The shards' tables")->required();
    mergeCommand_->add_option("-o,--out", merge_.out, "Write the table to FILE instead of standard output")
        ->type_name("FILE");
}

std::optional<int> SweepCommandLine::run() const
{
    if (sweepCommand_->parsed()) return sweepCommand(sweep_);
    if (mergeCommand_->parsed()) return mergeCommand(merge_);
    return std::nullopt;
}

} // namespace frysetunnel
