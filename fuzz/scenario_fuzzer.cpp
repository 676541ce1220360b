// Fuzzes the scenario reader of frysetunnel on whole files: the input is the text of a
// scenario file, and the target checks what scenario.h promises, aborting on the first
// violation. Either the reader gives a scenario and no error, or at least one error and
// no scenario; every message says something and points at a line of the file or at
// none; no exception leaves the reader, and none is caught inside it either (an
// exception there is a fault of the reader, not a finding about the file). A scenario
// that passes validate() goes into a model through applyTo() without a refusal when its
// tunnel fits the model record's tables, and is refused before anything is set when it
// does not; toToml() of it reads back to the same scenario.
//
// The model is never run: a run takes up to seconds, the reader microseconds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract.h"
#include "frysprodukt.h"
#include "scenario/model_link.h"

namespace {

using tovrik::scenario::Message;
using tovrik::scenario::ParsedScenario;
using tovrik::scenario::Scenario;

constexpr std::string_view fileName = "fuzz.toml";
// The text of the reader's own catch-all in parseScenario().
constexpr std::string_view caughtInside = "the scenario cannot be read";

// Inputs of this process by outcome, reported at exit.
long notRead = 0;
long notValid = 0;
long applied = 0;

// One model for every input: a scenario sets all of its parameters and every speed
// slot, so nothing of an earlier input is left in what applyTo() writes.
tovrik::modell& sharedModel()
{
    static const std::unique_ptr<tovrik::modell> m = tovrik::nyModell();
    return *m;
}

ParsedScenario parse(std::string_view text)
{
    try {
        return tovrik::scenario::parseScenario(text, fileName);
    } catch (...) {
        violated("parseScenario threw");
    }
}

// 1 + the number of line feeds: the last line a message may point at.
int linesOf(std::string_view text)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

void checkMessages(const std::vector<Message>& messages, int lines)
{
    for (const Message& m : messages) {
        require(!m.text.empty(), "a message without text");
        require(m.text.find(caughtInside) == std::string::npos, "the reader caught an exception of its own");
        require(m.file == fileName, "a message names another file");
        require(m.line >= 0 && m.line <= lines, "a message points past the end of the file");
        require(m.column >= 0, "a message has a negative column");
        require(!tovrik::scenario::describe(m).empty(), "describe() gives nothing");
    }
}

void checkSourceMap(const tovrik::scenario::SourceMap& source, int lines)
{
    require(source.file == fileName, "the source map names another file");
    for (const auto& [key, line] : source.lines) {
        require(!key.empty(), "the source map has an empty key");
        require(line >= 1 && line <= lines, "the source map points outside the file");
    }
}

std::vector<Message> validated(const ParsedScenario& parsed)
{
    try {
        return tovrik::scenario::validate(*parsed.scenario, parsed.source);
    } catch (...) {
        violated("validate threw");
    }
}

void checkApplyAndWrite(const Scenario& scenario)
{
    const bool fits = tovrik::scenario::fitsModel(scenario);
    try {
        tovrik::scenario::applyTo(scenario, sharedModel());
        require(fits, "applyTo took a tunnel bigger than the model record's tables");
    } catch (const std::invalid_argument&) {
        require(!fits, "applyTo refused a validated scenario that fits the model record");
    } catch (...) {
        violated("applyTo refused a validated scenario");
    }
    std::string text;
    try {
        text = tovrik::scenario::toToml(scenario);
    } catch (...) {
        violated("toToml threw");
    }
    const ParsedScenario again = parse(text);
    require(again.scenario.has_value(), "toToml of a valid scenario does not read back");
    require(*again.scenario == scenario, "toToml of a valid scenario reads back to another scenario");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    sharedModel();
    std::atexit([] {
        const long inputs = notRead + notValid + applied;
        if (inputs == 0) return;
        std::fprintf(stderr, "scenario_fuzzer: %ld inputs, %ld not read, %ld read but not valid, %ld applied\n",
                     inputs, notRead, notValid, applied);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int lines = linesOf(text);
    const ParsedScenario parsed = parse(text);
    checkMessages(parsed.messages, lines);
    checkSourceMap(parsed.source, lines);
    require(parsed.scenario.has_value() != tovrik::scenario::hasErrors(parsed.messages),
            "the reader gives a scenario together with an error, or neither");
    if (!parsed.scenario) {
        ++notRead;
        return 0;
    }
    const std::vector<Message> found = validated(parsed);
    checkMessages(found, lines);
    if (tovrik::scenario::hasErrors(found)) {
        ++notValid;
        return 0;
    }
    checkApplyAndWrite(*parsed.scenario);
    ++applied;
    return 0;
}
