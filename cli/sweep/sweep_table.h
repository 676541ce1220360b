// The table of frysetunnel sweep on its way to --out FILE, so that an interrupted sweep
// can be resumed. The rows go, as each comes, to FILE.partial, which starts with a
// first line of its own ("# unfinished, combinations: ...", see unfinishedLine) so
// that no tool takes it for a whole table; once every row is in, the whole table is
// written to FILE through a temporary file and renamed over it (output_file.h), and
// FILE.partial is removed. An interruption at any moment (SIGTERM, SIGKILL, a crash)
// leaves FILE as it was and FILE.partial with the rows finished, its last line perhaps
// cut off; `frysetunnel sweep --resume` keeps those rows and runs the rest.
#ifndef FRYSETUNNEL_SWEEP_TABLE_H
#define FRYSETUNNEL_SWEEP_TABLE_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer.h"

namespace frysetunnel {

// FILE.partial beside the file that writing FILE replaces (the end of its links).
std::filesystem::path unfinishedTableOf(const std::filesystem::path& target);

// Whether a sweep's table to `out` goes through FILE.partial: a file name other than
// "-" that is, or will be, a regular file (a device or a FIFO is written directly).
bool resumableTarget(const std::optional<std::string>& out);

// What a sweep's table starts with: the sweep it is of and the header.
struct TableStart {
    SweepIdentity sweep;
    std::string header; // with its line end
};
TableStart tableStartOf(const SweepPlan& plan);

// The rows a resumed sweep keeps of the table it continues: those of the first
// `count` combinations of its shard, as it writes them.
struct KeptRows {
    std::filesystem::path file; // the table they are in: FILE.partial, or FILE itself
    bool unfinished = false;    // in FILE.partial
    std::size_t count = 0;
    std::uint64_t rowsStart = 0; // where the first row starts in `file`
    std::uint64_t rowsEnd = 0;   // where the last row kept ends
};

// The rows that the sweep of `plan` writing its shard's `combinations` to `target` keeps of FILE.partial, or else of FILE; none kept
// when neither exists or FILE.partial holds no more than a beginning of `start`.
// Every row kept must be whole (a last line cut off by the interruption is dropped),
// of the form of its column, and the row of the shard's next combination with its
// values. None after a message when the table is of another sweep or not one that
// this sweep writes; then nothing has changed.
std::optional<KeptRows> keptRows(const std::filesystem::path& target, const SweepPlan& plan,
                                 const std::vector<std::size_t>& combinations);

// Why a sweep without --resume may not start FILE.partial afresh (it holds rows of an
// interrupted sweep), or an empty string.
std::string unfinishedTableProblem(const std::filesystem::path& target, const TableStart& start);

// The table on its way to a resumable target. Throws OutputError naming the file.
class UnfinishedTable {
  public:
    // Starts FILE.partial with `start`, or goes on after the rows `kept`.
    UnfinishedTable(const std::filesystem::path& target, const TableStart& start, const KeptRows& kept);
    UnfinishedTable(const UnfinishedTable&) = delete;
    UnfinishedTable& operator=(const UnfinishedTable&) = delete;
    // Removes FILE.partial when it holds no row.
    ~UnfinishedTable();

    void write(std::string_view row);
    // Writes the whole table to FILE and removes FILE.partial.
    void commit();

  private:
    void append(std::string_view bytes);
    // Closes FILE.partial, removes it when it holds no row, and throws OutputError.
    [[noreturn]] void fail(const std::string& why);

    std::filesystem::path target_;
    std::filesystem::path partial_;
    std::size_t firstLineBytes_;
    std::string wholeFirstLine_;
    int fd_ = -1;
    bool keep_ = false; // whether FILE.partial stays when the table is destroyed: it holds rows
};

} // namespace frysetunnel

#endif
