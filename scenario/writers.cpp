#include "writers.h"

namespace tovrik::scenario {
namespace {

constexpr const char* summaryFileName = "summary.json";
constexpr const char* scenarioFileName = "scenario.toml";

std::vector<WrittenFile> summaryFile(const WriterInput& in)
{
    nlohmann::json summary = summaryJson(in.scenario, in.source, in.results);
    if (in.search) summary["shortestInterval"] = shortestIntervalJson(*in.search);
    return {{summaryFileName, summary.dump(2) + "\n"}};
}

std::vector<WrittenFile> scenarioFile(const WriterInput& in)
{
    return {{scenarioFileName, toToml(in.scenario)}};
}

std::vector<WrittenFile> seriesFiles(const WriterInput& in)
{
    return csvFiles(in.results);
}

} // namespace

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> all = {
        {"toml", "Scenario (TOML)", "Write the scenario that ran as TOML to FILE, or to standard output for '-'",
         false, "application/toml", [](const Scenario&) { return std::vector<std::string>{scenarioFileName}; },
         scenarioFile},
        {"json", "Summary (JSON)", "Write the summary as JSON to FILE, or to standard output for '-'", false,
         "application/json", [](const Scenario&) { return std::vector<std::string>{summaryFileName}; }, summaryFile},
        {"csv", "Series", "Write the series of every step as CSV files into DIR", true, "text/csv",
         csvFileNames, seriesFiles},
    };
    return all;
}

} // namespace tovrik::scenario
