// The kinds of output a run gives, in one list that every front end iterates:
// frysetunnel run's options (--json FILE, --csv DIR, --toml FILE), frysetunnel
// serve's downloads and the page's list of them. A new format is one writer (in
// scenario/formats.* or a file of its own) and one entry in writers().
#ifndef TOVRIK_SCENARIO_WRITERS_H
#define TOVRIK_SCENARIO_WRITERS_H

#include <string>
#include <string_view>
#include <vector>

#include "formats.h"
#include "interval_search.h"
#include "results.h"
#include "scenario.h"

namespace tovrik::scenario {

// What a writer writes from: the scenario that ran, where it came from, its results
// and, for the run at the shortest push interval, the search that found it.
struct WriterInput {
    const Scenario& scenario;
    std::string_view source;
    const RunResults& results;
    const ShortestInterval* search = nullptr;
};

struct Writer {
    std::string_view name;      // "json": the option --json of frysetunnel run
    // What it holds, for a list of downloads: "Summary (JSON)"; of a directory's files,
    // the words before each file's name ("Series: air.csv").
    std::string_view label;
    std::string_view help;      // the option's help: what it writes into FILE or DIR
    bool directory = false;     // several files into a directory (DIR) rather than one (FILE)
    std::string_view mediaType; // of each of its files: "text/csv"
    // The names of its files for a run of `scenario`, known before the run: a file
    // writer's one name is the name serve offers its download under.
    std::vector<std::string> (*fileNames)(const Scenario& scenario);
    // Its files, in the order of fileNames.
    std::vector<WrittenFile> (*write)(const WriterInput& input);
};

// Every kind of output, in the order the front ends list them.
const std::vector<Writer>& writers();

} // namespace tovrik::scenario

#endif
