// The commands of frysetunnel, apart from reading the command line: each returns the
// program's exit status.
#ifndef FRYSETUNNEL_COMMANDS_H
#define FRYSETUNNEL_COMMANDS_H

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer.h"

namespace frysetunnel {

enum ExitStatus : int {
    exitFrozen = 0,       // every product froze
    exitNotFrozen = 1,    // not every product froze: the step table ran out, the supply air is not colder
                          // than the end temperature, or the run broke down
    exitBadInput = 2,     // bad scenario or options: nothing was run or written
    exitOutputFailed = 3, // an output could not be written, or the program failed
};

// How the results name a run of the built-in tunnel, where they would name its file.
inline constexpr std::string_view defaultSource = "built-in default tunnel";

struct RunOptions {
    std::optional<std::string> scenarioFile; // none: the built-in default tunnel
    // By the name of each of the layer's writers (writers()): the FILE or DIR its option
    // gave, a file "-" for standard output in place of the report; none when not asked for.
    std::map<std::string, std::optional<std::string>, std::less<>> outputs;
    std::vector<std::string> fields;         // "TROLLEY,SHELF,STEP" each; into the --csv directory, if any
    std::optional<std::string> plot;         // .svg or .png
    bool quiet = false;                      // no progress line
    std::optional<int> threads;              // threads for the shelves; none: defaultThreads()
    bool shortest = false;                   // search the shortest push interval and report the run at it

    // What the option of the writer `name` gave; none when it was not given.
    std::optional<std::string> output(std::string_view name) const
    {
        const auto given = outputs.find(name);
        return given == outputs.end() ? std::nullopt : given->second;
    }
};

// The scenario file, or the default tunnel without one, checked; none after its
// messages have been printed. Warnings are printed too.
std::optional<Scenario> loadScenario(const std::optional<std::string>& file);

// Reads and checks the scenario and the options, runs the tunnel, prints the report
// and writes the outputs asked for.
int runCommand(const RunOptions& options);

// Prints the default tunnel as a commented scenario file.
int exampleCommand();

// `text` with every control character written as an escape ("\x1b", "\u009b"), and any
// byte that is not part of valid UTF-8 as "\xNN", so that text quoted from a scenario,
// a table or an argument cannot move the cursor, recolour or retitle a terminal. Line
// ends are kept.
std::string withControlsEscaped(std::string_view text);
// TEXT and a line end on standard error, its control characters escaped.
void printLine(std::string_view text);
// "frysetunnel: error: TEXT" on standard error.
void printError(const std::string& text);
// One line on standard error for each kind of warning the model gave, with its count.
void printModelWarnings(const std::vector<WarningCount>& warnings);

} // namespace frysetunnel

#endif
