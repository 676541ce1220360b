// Joins the tables of the shards of one sweep into the table that one machine running
// the whole sweep would have written.
#ifndef FRYSETUNNEL_MERGE_H
#define FRYSETUNNEL_MERGE_H

#include <optional>
#include <string>
#include <vector>

namespace frysetunnel {

struct MergeOptions {
    std::vector<std::string> files; // the shards' tables, in any order
    std::optional<std::string> out; // none or "-": standard output
};

// Checks that the files are shards of one sweep (the same number of combinations and
// the same header, every row fit for that header, no combination with two different
// rows) and that together they hold every combination, then writes the rows sorted by
// combination. Otherwise it names the problem's file and line, or the missing
// combinations, writes nothing and returns exitBadInput. The tables are read twice,
// to check them and to copy their rows, and never held whole: memory grows with the
// number of combinations, not with the size of the files.
int mergeCommand(const MergeOptions& options);

} // namespace frysetunnel

#endif
