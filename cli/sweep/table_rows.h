// Reading a table of frysetunnel sweep: its lines one at a time, its first line and
// header, and the check of each row against the header. Merge reads shards with it,
// and a resumed sweep the rows it keeps.
#ifndef FRYSETUNNEL_TABLE_ROWS_H
#define FRYSETUNNEL_TABLE_ROWS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer.h"

namespace frysetunnel {

// A table open for reading. Opened without waiting, so that a FIFO with no writer is
// refused rather than waited for: a table is read twice, once to check it and once to
// copy its rows, so it must be a regular file.
class TableInput {
  public:
    explicit TableInput(std::string name);
    TableInput(const TableInput&) = delete;
    TableInput& operator=(const TableInput&) = delete;
    ~TableInput();

    const std::string& name() const { return name_; }
    int fd() const { return fd_; }
    // Why the file cannot be read; empty when it can.
    const std::string& problem() const { return problem_; }

  private:
    std::string name_;
    int fd_ = -1;
    std::string problem_;
};

// One line of a table: its text without the line end, where it starts in the file and
// how many bytes it takes there with its line end.
struct Line {
    std::string_view text; // good until the next line is read
    std::uint64_t offset = 0;
    std::uint32_t bytes = 0;
};

// The text of a line without its line end, LF or CRLF.
std::string_view withoutLineEnd(std::string_view line);

// The lines of a table one at a time, read a chunk at a time, within the bound of a
// line (a row of a sweep is a few hundred bytes: a longer line is not a table's).
class TableLines {
  public:
    explicit TableLines(int fd) : fd_(fd) {}

    // The next line, or none at the end of the file and when the file cannot be read
    // or a line is beyond the bound, which problem() then says.
    std::optional<Line> next();

    // Why the reading stopped before the end of the file; empty when it did not.
    const std::string& problem() const { return problem_; }
    // Line number of the line next() gave last, from 1.
    std::uint64_t number() const { return number_; }
    // Whether the file ended in a line without its line end.
    bool endsInPartialLine() const { return problem_.empty() && start_ < pending_.size(); }

  private:
    std::nullopt_t tooLong();
    // Reads on into the buffer, first dropping the lines already given.
    bool fill();

    int fd_;
    std::string pending_;      // read, from start_ on not given yet
    std::uint64_t base_ = 0;   // where pending_ starts in the file
    std::size_t start_ = 0;    // where the next line starts in pending_
    std::size_t scanned_ = 0;  // pending_ holds no newline from start_ up to here
    std::uint64_t number_ = 0;
    std::string problem_;
};

// The first line of the table of a sweep that is still running or was interrupted
// ("# unfinished, combinations: 16, sweep 0123456789abcdef"), so that no tool takes it
// for a whole table; the sweep writes the whole table's first line once every row is in.
std::string unfinishedLine(const SweepIdentity& sweep);

// A table's first two lines: the sweep it is of, whether it is unfinished, its header,
// and the form of the cells of each of its columns.
struct TableHead {
    SweepIdentity sweep;
    bool unfinished = false;
    std::string header; // without its line end
    std::vector<std::string> columns;
    std::vector<CellForm> forms;
    std::uint64_t end = 0; // where the rows start in the file
};

// Reads the first line and the header of the table `name` from `lines`; none when
// they are not a table's, with the message, naming the file, in `error`.
std::optional<TableHead> readTableHead(TableLines& lines, const std::string& name, std::string& error);

// The combination a row starts with, written as the sweep writes it (digits, no
// leading zero), or none.
std::optional<std::size_t> combinationOf(std::string_view row);

std::vector<std::string_view> cellsOf(std::string_view line);

// What is wrong with a row of a table with head `head`; an empty string when nothing is.
std::string rowProblem(std::string_view row, const TableHead& head);

} // namespace frysetunnel

#endif
