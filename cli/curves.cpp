#include "curves.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "commands.h"
#include "outputs.h"
#include "plot.h"
#include "report.h"

namespace frysetunnel {
namespace {

constexpr double absoluteZeroCelsius = -273.15;
// The picture samples its range this finely, so that the peak of the heat capacity
// below the freezing point, a kelvin or two wide, keeps its shape.
constexpr int plotSamples = 1200;

// What is wrong with the temperature of option `name`, °C: empty when it lies where
// the product's properties hold.
std::string temperatureProblem(const char* name, const std::optional<double>& value, const TemperatureSpan& range)
{
    if (!value) return {};
    // Within a rounding of the ends, as the layer takes them.
    const double T = *value - absoluteZeroCelsius;
    if (!(T >= range.low - 1e-9 && T <= range.high + 1e-9)) {
        return fmt::format("{} {}: the product's properties hold from {:g} °C to {:g} °C", name, *value,
                           celsius(range.low), celsius(range.high));
    }
    return {};
}

// The span of the options, the scenario's own where they give none.
TemperatureSpan spanOf(const CurvesOptions& options, const Scenario& scenario)
{
    TemperatureSpan span = productSpan(scenario);
    if (options.from) span.low = *options.from - absoluteZeroCelsius;
    if (options.to) span.high = *options.to - absoluteZeroCelsius;
    return span;
}

// Every reason found before anything is computed why the options cannot be followed.
std::vector<std::string> optionProblems(const CurvesOptions& options, const Scenario& scenario,
                                        const TemperatureSpan& span)
{
    std::vector<std::string> problems;
    const TemperatureSpan range = productRange(scenario);
    for (std::string p : {temperatureProblem("--from", options.from, range), temperatureProblem("--to", options.to, range)}) {
        if (!p.empty()) problems.push_back(std::move(p));
    }
    if (problems.empty() && span.low >= span.high) {
        problems.push_back(fmt::format("--from {:g} °C to --to {:g} °C: the range must run upwards",
                                       celsius(span.low), celsius(span.high)));
    }
    if (!(options.step > 0) || !std::isfinite(options.step)) {
        problems.push_back(fmt::format("--step {}: give a step of more than 0 K", options.step));
    } else if (problems.empty() && (span.high - span.low) / options.step > 100000) {
        problems.push_back(fmt::format("--step {:g}: over {:g} K that makes more than 100000 rows; give a longer step",
                                       options.step, span.high - span.low));
    }
    if (options.plot) {
        if (std::string p = plotProblem(*options.plot); !p.empty()) problems.push_back(std::move(p));
        std::vector<std::string> inputs;
        if (options.scenarioFile) inputs.push_back(*options.scenarioFile);
        for (std::string& p : plannedFileProblems({{"--plot", *options.plot}}, inputs)) {
            problems.push_back(std::move(p));
        }
    }
    return problems;
}

std::string cell(double value, const char* format)
{
    return std::isnan(value) ? std::string("–") : fmt::format(fmt::runtime(format), value);
}

// Draws the properties finely enough for the picture, then writes the table or CSV
// to standard output and the picture to its file. Standard output that cannot be
// written keeps the picture from being written; its failure is thrown after it.
void writeCurves(const CurvesOptions& options, const Scenario& scenario, const TemperatureSpan& span)
{
    const std::string source = options.scenarioFile.value_or(std::string(defaultSource));
    const ProductProperties rows = productProperties(scenario, spacedTemperatures(span, options.step));
    std::optional<std::string> picture;
    if (options.plot) {
        const double fine = (span.high - span.low) / plotSamples;
        picture = renderCurvesPlot(productProperties(scenario, spacedTemperatures(span, fine)),
                                   *plotFormatOf(*options.plot), source);
    }
    std::optional<std::string> standardOutputFailure;
    try {
        writeStandardOutput(options.csv ? propertiesCsv(rows) : formatPropertiesTable(rows, source));
    } catch (const OutputError& e) {
        standardOutputFailure = e.what();
    }
    if (picture) writeWholeFile(*options.plot, *picture);
    if (standardOutputFailure) throw OutputError(*standardOutputFailure);
}

} // namespace

std::string formatPropertiesTable(const ProductProperties& properties, std::string_view source)
{
    std::string text = fmt::format("Product properties of {}\n", source);
    text += fmt::format("Model: {}; freezing starts at {:.2f} °C\n\n", properties.model,
                        celsius(properties.freezingPoint));
    text += fmt::format("{:>8}  {:>10}  {:>13}  {:>11}  {:>10}  {:>6}\n", "T (°C)", "h (kJ/kg)", "c (kJ/(kg·K))",
                        "k (W/(m·K))", "ρ (kg/m³)", "ice");
    for (std::size_t k = 0; k < properties.temperature.size(); ++k) {
        text += fmt::format("{:>8.2f}  {:>10}  {:>13}  {:>11}  {:>10}  {:>6}\n", celsius(properties.temperature[k]),
                            cell(properties.enthalpy[k] / 1000, "{:.2f}"),
                            cell(properties.heatCapacity[k] / 1000, "{:.3f}"),
                            cell(properties.conductivity[k], "{:.4f}"), cell(properties.density[k], "{:.1f}"),
                            cell(properties.iceFraction[k], "{:.3f}"));
    }
    if (!properties.iceFraction.empty() && std::isnan(properties.iceFraction.front())) {
        text += "\nThe ice column is empty: this model gives the latent heat, not how much of the product is ice.\n";
    }
    return text;
}

int curvesCommand(const CurvesOptions& options)
{
    const std::optional<Scenario> scenario = loadScenario(options.scenarioFile);
    if (!scenario) return exitBadInput;
    const TemperatureSpan span = spanOf(options, *scenario);
    const std::vector<std::string> problems = optionProblems(options, *scenario, span);
    for (const std::string& p : problems) printError(p);
    if (!problems.empty()) return exitBadInput;
    try {
        writeCurves(options, *scenario, span);
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return 0;
}

} // namespace frysetunnel
