#include "commands.h"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "outputs.h"
#include "plot.h"
#include "report.h"
#include "layer.h"
#include "run.h"

namespace frysetunnel {
namespace {

void printMessages(const std::vector<Message>& messages)
{
    for (const Message& m : messages) printLine(describe(m));
}

// The length of the UTF-8 sequence that a byte starts, or 0 for a byte that starts
// none (a continuation byte, or one that only an overlong form or a code point past
// U+10FFFF would start).
std::size_t utf8LengthFromLead(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when it starts
// with a byte of none (a stray byte, an overlong form, a surrogate, a code point past
// U+10FFFF, a sequence cut short).
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const std::size_t length = utf8LengthFromLead(byte(0));
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xc0) != 0x80) return 0;
    }
    if (length > 2) {
        const unsigned char lead = byte(0), second = byte(1);
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xf0 && second < 0x90)) return 0; // overlong
        if (lead == 0xed && second > 0x9f) return 0;                                      // a surrogate
        if (lead == 0xf4 && second > 0x8f) return 0;                                      // past U+10FFFF
    }
    return length;
}

} // namespace

std::string withControlsEscaped(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        const std::size_t length = utf8SequenceLength(text);
        if (length == 1 && ((lead < 0x20 && lead != '\n') || lead == 0x7f)) {
            escaped += fmt::format("\\x{:02x}", lead);
        } else if (length == 2 && lead == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0) {
            // U+0080 .. U+009F, the C1 controls: a terminal takes U+009B as the start of a command.
            escaped += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[1]));
        } else if (length == 0) {
            escaped += fmt::format("\\x{:02x}", lead);
        } else {
            escaped += text.substr(0, length);
        }
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return escaped;
}

void printLine(std::string_view text)
{
    fmt::print(stderr, "{}\n", withControlsEscaped(text));
}

void printError(const std::string& text)
{
    printLine(fmt::format("frysetunnel: error: {}", text));
}

void printModelWarnings(const std::vector<WarningCount>& warnings)
{
    for (const WarningCount& w : warnings) {
        printLine(fmt::format("frysetunnel: warning: the model warned {} time{}: \"{}\"", w.count,
                              w.count == 1 ? "" : "s", w.text));
    }
}

std::optional<Scenario> loadScenario(const std::optional<std::string>& file)
{
    Scenario scenario;
    SourceMap source;
    if (file) {
        ParsedScenario parsed = readScenarioFile(*file);
        printMessages(parsed.messages);
        if (!parsed.scenario) return std::nullopt;
        scenario = *parsed.scenario;
        source = parsed.source;
    }
    const std::vector<Message> findings = validate(scenario, source);
    printMessages(findings);
    if (hasErrors(findings)) return std::nullopt;
    return scenario;
}

namespace {

// The field requests of the options, or none after their errors have been printed.
std::optional<std::vector<FieldRequest>> fieldRequests(const RunOptions& options, const Scenario& scenario)
{
    std::vector<FieldRequest> requests;
    bool ok = true;
    for (const std::string& text : options.fields) {
        std::string error;
        const std::optional<FieldRequest> request = parseFieldRequest(text, error);
        if (request) error = checkFieldRequest(*request, scenario);
        if (!error.empty()) {
            printError(error);
            ok = false;
        } else {
            requests.push_back(*request);
        }
    }
    if (!ok) return std::nullopt;
    return requests;
}

// Every reason found before the run why an output could not be written.
std::vector<std::string> outputProblems(const RunOptions& options, const Scenario& scenario,
                                        const std::vector<FieldRequest>& fields)
{
    std::vector<std::string> problems;
    std::vector<PlannedFile> files;
    // The files that go into a writer's directory, and the fields into the --csv one.
    std::vector<PlannedFile> inDirectories;
    int toStandardOutput = 0;
    for (const Writer& w : writers()) {
        const std::optional<std::string> given = options.output(w.name);
        if (!given) continue;
        const std::string option = fmt::format("--{}", w.name);
        if (!w.directory) {
            toStandardOutput += *given == "-";
            files.push_back({option, *given});
            continue;
        }
        if (std::string problem = plannedDirectoryProblem(*given, option); !problem.empty()) {
            problems.push_back(std::move(problem));
        }
        for (const std::string& name : w.fileNames(scenario)) {
            inDirectories.push_back({option, (std::filesystem::path(*given) / name).string()});
        }
    }
    if (toStandardOutput > 1) problems.push_back("only one output can go to standard output ('-') in place of the report");
    if (options.plot) {
        if (std::string problem = plotProblem(*options.plot); !problem.empty()) problems.push_back(std::move(problem));
        files.push_back({"--plot", *options.plot});
    }
    // A field of the final step has its name only after the run.
    const std::optional<std::string> csvDir = options.output("csv");
    for (const FieldRequest& r : fields) {
        if (!r.steg) continue;
        const std::string name = fieldFileName(r, *r.steg);
        if (csvDir) inDirectories.push_back({"--field", (std::filesystem::path(*csvDir) / name).string()});
        else files.push_back({"--field", name});
    }
    std::vector<std::string> inputs;
    if (options.scenarioFile) inputs.push_back(*options.scenarioFile);
    for (std::string& problem : plannedFileProblems(files, inputs, inDirectories)) {
        problems.push_back(std::move(problem));
    }
    return problems;
}

RunResults runWithProgress(const Scenario& scenario, const std::vector<FieldRequest>& fields, bool quiet,
                           int shelfThreads)
{
    RunControl control;
    control.threads = shelfThreads;
    if (!fields.empty()) control.fields = fieldChoiceOf(fields);
    if (!progressWanted(quiet)) return runScenario(scenario, control);
    ProgressLine line(stderr);
    control.progress = [&line](const StepProgress& p) {
        line.update(p);
        return true;
    };
    return runScenario(scenario, control);
}

// The search for the shortest push interval, with the progress line of its runs.
ShortestInterval searchWithProgress(const Scenario& scenario, bool quiet, int shelfThreads)
{
    RunControl control;
    control.threads = shelfThreads;
    if (!progressWanted(quiet)) return findShortestInterval(scenario, control);
    ProgressLine line(stderr);
    control.progress = [&line](const StepProgress& p) {
        line.update(p);
        return true;
    };
    return findShortestInterval(scenario, control);
}

// The steps of the field requests, or none when one asks for a step after the end of the run.
std::optional<std::vector<int>> fieldSteps(const std::vector<FieldRequest>& requests, int finalStep)
{
    std::vector<int> steps;
    for (const FieldRequest& r : requests) {
        const std::optional<int> steg = fieldStep(r, finalStep);
        if (!steg) {
            printError(fmt::format("--field {},{},{}: the run ended at step {}, before step {}: give a step of "
                                   "0 .. {}, or 'last'; nothing was written",
                                   r.vogn, r.hylle, *r.steg, finalStep, *r.steg, finalStep));
            return std::nullopt;
        }
        steps.push_back(*steg);
    }
    return steps;
}

// Writes the report (or the one output given "-") to standard output, then every file
// asked for, all of them or none. Standard output that cannot be written keeps no file
// from being written; its failure is thrown after them.
void writeOutputs(const RunOptions& options, const WriterInput& input, const std::vector<FieldRequest>& fields,
                  const std::vector<int>& fieldStepsToWrite)
{
    // Every file is made before any is begun, the picture drawn into memory.
    const std::optional<std::string> plot =
        options.plot ? std::optional(renderPlot(input.results, *plotFormatOf(*options.plot))) : std::nullopt;
    std::optional<std::string> standardOutput;
    std::vector<std::filesystem::path> directories;
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    for (const Writer& w : writers()) {
        const std::optional<std::string> given = options.output(w.name);
        if (!given) continue;
        std::vector<WrittenFile> written = w.write(input);
        if (!w.directory && *given == "-") {
            standardOutput = std::move(written.front().text);
        } else if (!w.directory) {
            files.emplace_back(*given, std::move(written.front().text));
        } else {
            directories.emplace_back(*given);
            for (WrittenFile& file : written) files.emplace_back(directories.back() / file.name, std::move(file.text));
        }
    }
    const std::filesystem::path fieldDir = options.output("csv").value_or(".");
    for (std::size_t k = 0; k < fields.size(); ++k) {
        files.emplace_back(fieldDir / fieldFileName(fields[k], fieldStepsToWrite[k]),
                           fieldCsv(std::get<BatchResults>(input.results.operation).fields,
                                    {fields[k].vogn, fields[k].hylle}, fieldStepsToWrite[k]));
    }
    if (plot) files.emplace_back(*options.plot, *plot);
    std::optional<std::string> standardOutputFailure;
    try {
        writeStandardOutput(standardOutput ? *standardOutput
                                           : (input.search ? formatSearch(*input.search) + "\n" : std::string()) +
                                                 formatReport(input.scenario, input.source, input.results));
    } catch (const OutputError& e) {
        standardOutputFailure = e.what();
    }
    OutputBatch batch;
    for (const std::filesystem::path& dir : directories) batch.createDirectory(dir);
    for (const auto& [file, text] : files) batch.add(file, text);
    batch.commit();
    if (standardOutputFailure) throw OutputError(*standardOutputFailure);
}

// The shortest push interval and the run at it, whose report and JSON summary name the
// scenario it ran (the interval found); without one, the search alone.
int shortestCommand(const RunOptions& options, const Scenario& scenario)
{
    const ShortestInterval search = searchWithProgress(scenario, options.quiet, options.threads.value_or(defaultThreads(scenario)));
    const std::string source = options.scenarioFile.value_or(std::string(defaultSource));
    try {
        if (search.atShortest) {
            const Scenario ran = scenarioAtShortest(scenario, search);
            writeOutputs(options, {ran, source, *search.atShortest, &search}, {}, {});
            return exitFrozen;
        }
        const std::string json = nlohmann::json{{"source", source},
                                                {"scenario", scenarioJson(scenario)},
                                                {"shortestInterval", shortestIntervalJson(search)}}
                                     .dump(2) +
                                 "\n";
        const std::optional<std::string> file = options.output("json");
        writeStandardOutput(file == "-" ? json : formatSearch(search));
        if (file && *file != "-") {
            OutputBatch batch;
            batch.add(*file, json);
            batch.commit();
        }
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return exitNotFrozen;
}

} // namespace

namespace {

int runAndWrite(const RunOptions& options)
{
    if (options.threads && *options.threads < 1) {
        printError(fmt::format("--threads {}: give at least 1 thread", *options.threads));
        return exitBadInput;
    }
    const std::optional<Scenario> scenario = loadScenario(options.scenarioFile);
    if (!scenario) return exitBadInput;
    if (options.shortest && !scenario->pushThrough()) {
        printError("--shortest-interval: the shortest push interval is that of a push-through tunnel; give "
                   "[drift] modus = 1");
        return exitBadInput;
    }
    if (!keepsFields(*scenario) && !options.fields.empty()) {
        printError("--field: a push-through run keeps no temperature fields, since its trolleys move from "
                   "position to position; its cycle's warmest nodes are in the --csv and --json outputs");
        return exitBadInput;
    }
    const std::optional<std::vector<FieldRequest>> fields = fieldRequests(options, *scenario);
    const std::vector<std::string> problems = outputProblems(options, *scenario, fields.value_or(std::vector<FieldRequest>{}));
    for (const std::string& p : problems) printError(p);
    if (!fields || !problems.empty()) return exitBadInput;

    if (options.shortest) return shortestCommand(options, *scenario);
    const RunResults results =
        runWithProgress(*scenario, *fields, options.quiet, options.threads.value_or(defaultThreads(*scenario)));
    printModelWarnings(results.warnings);
    const std::optional<std::vector<int>> steps = fieldSteps(*fields, results.summary.finalStep);
    if (!steps) return exitBadInput;
    const std::string source = options.scenarioFile.value_or(std::string(defaultSource));
    try {
        writeOutputs(options, {*scenario, source, results}, *fields, *steps);
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return results.summary.frozen ? exitFrozen : exitNotFrozen;
}

} // namespace

int runCommand(const RunOptions& options)
{
    try {
        return runAndWrite(options);
    } catch (const ScenarioError& e) {
        // A run refused as it is about to start, for the memory that its threads or
        // fields add to what the checks found it needs: an input fault, said once.
        printMessages(e.messages());
        return exitBadInput;
    }
}

int exampleCommand()
{
    try {
        writeStandardOutput(toToml(Scenario{}));
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return 0;
}

} // namespace frysetunnel
