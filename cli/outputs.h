// What frysetunnel run writes besides the layer's writers (scenario/writers.h): the
// temperature field of one product at one step; and the checks, before a run, of the
// files and directories every output is to be written to.
#ifndef FRYSETUNNEL_OUTPUTS_H
#define FRYSETUNNEL_OUTPUTS_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer.h"
#include "output_file.h"

namespace frysetunnel {

// One product's temperature field at one step: "TROLLEY,SHELF,STEP", STEP a step
// index or "last" for the final step.
struct FieldRequest {
    int vogn = 0;
    int hylle = 0;
    std::optional<int> steg; // none: the final step
};

// Reads "TROLLEY,SHELF,STEP"; on failure `error` says why.
std::optional<FieldRequest> parseFieldRequest(std::string_view text, std::string& error);
// What is wrong with a request for the scenario before the run: an empty string when
// nothing is. The step can only be checked against the final step after the run.
std::string checkFieldRequest(const FieldRequest& request, const Scenario& scenario);
// The step the request reads after a run that ended at `finalStep`, or none when it
// asks for a step after it.
std::optional<int> fieldStep(const FieldRequest& request, int finalStep);
// field-v{TROLLEY}-h{SHELF}-s{STEP}.csv
std::string fieldFileName(const FieldRequest& request, int steg);
// The fields a run reads for the requests: their products at their steps.
FieldChoice fieldChoiceOf(const std::vector<FieldRequest>& requests);

// A file that a command writes, with the option that names it ("--json").
struct PlannedFile {
    std::string option;
    std::string file;
};

// Every reason found before a run why the files could not be written, one message
// each: an empty name, a file that is one of the inputs, another of the files or one
// of the files `inCheckedDirectory` (those of a directory such as --csv that is
// checked on its own), a directory in place of a file, a directory that does not
// exist or where no file can be created (read-only, or not ours), a loop of symbolic
// links. "-", standard output, is always fine.
std::vector<std::string> plannedFileProblems(const std::vector<PlannedFile>& files,
                                             const std::vector<std::string>& inputs,
                                             const std::vector<PlannedFile>& inCheckedDirectory = {});
// The same for a directory that is created when it does not exist yet.
std::string plannedDirectoryProblem(const std::string& dir, std::string_view option);

// Writes `text` to `file`, or to standard output for "-". Throws OutputError.
void writeText(const std::string& file, const std::string& text);

} // namespace frysetunnel

#endif
