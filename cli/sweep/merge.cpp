#include "sweep/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <xxhash.h>

#include "commands.h"
#include "output_file.h"
#include "outputs.h"
#include "sweep/sweep.h"

namespace frysetunnel {
namespace {

// Missing combinations, and conflicting rows, named one by one before the list is cut short.
constexpr std::size_t maxListed = 20;
// A row of a sweep is a few hundred bytes: a longer line is not a table's, however it
// goes on.
constexpr std::size_t maxLineBytes = 64 * 1024;
// Bytes read from a table, and written to the merged one, at a time.
constexpr std::size_t chunkBytes = 64 * 1024;
constexpr std::size_t writeBytes = 1024 * 1024;

std::string systemError()
{
    return std::strerror(errno);
}

// A table to merge, open for reading until the merged table is written. Opened without
// waiting, so that a FIFO with no writer is refused rather than waited for: a table
// is read twice, once to check it and once to copy its rows, so it must be a regular file.
class TableFile {
  public:
    explicit TableFile(std::string name) : name_(std::move(name))
    {
        fd_ = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            problem_ = fmt::format("cannot read the file: {}", systemError());
        } else if (S_ISDIR(info.st_mode)) {
            problem_ = "cannot read the file: it is a directory";
        } else if (!S_ISREG(info.st_mode)) {
            problem_ = "cannot read the file: it is not a regular file (a pipe or a device, say)";
        }
    }
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    ~TableFile()
    {
        if (fd_ >= 0) ::close(fd_);
    }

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
std::string_view withoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The lines of a table one at a time, read a chunk at a time, within the bound of a line.
class TableLines {
  public:
    explicit TableLines(int fd) : fd_(fd) {}

    // The next line, or none at the end of the file and when the file cannot be read
    // or a line is beyond the bound, which problem() then says.
    std::optional<Line> next()
    {
        if (!problem_.empty()) return std::nullopt;
        std::size_t newline;
        while ((newline = pending_.find('\n', scanned_)) == std::string::npos) {
            if (pending_.size() - start_ > maxLineBytes) return tooLong();
            scanned_ = pending_.size();
            if (!fill()) return std::nullopt;
        }
        if (newline - start_ > maxLineBytes) return tooLong();
        const std::string_view raw(pending_.data() + start_, newline + 1 - start_);
        const Line line{withoutLineEnd(raw), base_ + start_, static_cast<std::uint32_t>(raw.size())};
        start_ = scanned_ = newline + 1;
        ++number_;
        return line;
    }

    // Why the reading stopped before the end of the file; empty when it did not.
    const std::string& problem() const { return problem_; }
    // Line number of the line next() gave last, from 1.
    std::uint64_t number() const { return number_; }
    // Whether the file ended in a line without its line end.
    bool endsInPartialLine() const { return problem_.empty() && start_ < pending_.size(); }

  private:
    std::nullopt_t tooLong()
    {
        problem_ = fmt::format("line {} is longer than {} KiB", number_ + 1, maxLineBytes / 1024);
        return std::nullopt;
    }

    // Reads on into the buffer, first dropping the lines already given.
    bool fill()
    {
        pending_.erase(0, start_);
        base_ += start_;
        scanned_ -= start_;
        start_ = 0;
        const std::size_t had = pending_.size();
        pending_.resize(had + chunkBytes);
        ssize_t n;
        while ((n = ::read(fd_, pending_.data() + had, chunkBytes)) < 0 && errno == EINTR) {
        }
        pending_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0) problem_ = fmt::format("cannot read the file: {}", systemError());
        return n > 0;
    }

    int fd_;
    std::string pending_;      // read, from start_ on not given yet
    std::uint64_t base_ = 0;   // where pending_ starts in the file
    std::size_t start_ = 0;    // where the next line starts in pending_
    std::size_t scanned_ = 0;  // pending_ holds no newline from start_ up to here
    std::uint64_t number_ = 0;
    std::string problem_;
};

// Where the row of one combination is: its table, its line and bytes there, and the
// hash of its text, by which a second row of the combination is compared without
// reading the first again unless the two may be alike.
struct PlacedRow {
    std::uint64_t offset = 0;
    std::uint64_t line = 0;
    std::uint64_t hash = 0;
    std::uint32_t table = 0;
    std::uint32_t bytes = 0; // 0: no row of the combination yet
};

std::uint64_t hashOf(std::string_view text)
{
    return XXH3_64bits(text.data(), text.size());
}

// A table being merged: its file, the sweep it says it is of, its header and the form
// of the cells of each of its columns.
struct ShardTable {
    std::unique_ptr<TableFile> file;
    SweepIdentity sweep;
    std::string header; // without its line end
    std::vector<std::string> columns;
    std::vector<CellForm> forms;
};

std::string notATable(const std::string& file, const std::string& why)
{
    return fmt::format("{}: not a table of frysetunnel sweep{}: it must start with a line "
                       "'# combinations: N, sweep FINGERPRINT' and the header",
                       file, why.empty() ? "" : " (" + why + ")");
}

// The first control character of a line, as the escape that shows it, or an empty string.
std::string controlCharacterIn(std::string_view line)
{
    const auto control = std::find_if(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (control == line.end()) return {};
    return fmt::format("\\x{:02x}", static_cast<unsigned char>(*control));
}

// Whether `text` is UTF-8: every character in its shortest form, none a surrogate or
// beyond U+10FFFF.
bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                                                  : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
        if (length == 0 || at + length > text.size()) return false;
        std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[at + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        constexpr std::uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < shortest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        at += length;
    }
    return true;
}

std::vector<std::string_view> cellsOf(std::string_view line)
{
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string_view::npos; start = comma + 1) {
        cells.push_back(line.substr(start, comma - start));
    }
    cells.push_back(line.substr(start));
    return cells;
}

template <typename Number>
bool readsAs(std::string_view cell)
{
    Number value{};
    const auto [end, ec] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    return ec == std::errc() && end == cell.data() + cell.size();
}

bool digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// h:mm:ss, as clockTime writes it.
bool isClockTime(std::string_view cell)
{
    const std::size_t first = cell.find(':');
    const std::size_t second = first == std::string_view::npos ? first : cell.find(':', first + 1);
    if (second == std::string_view::npos || cell.size() != second + 3 || second != first + 3) return false;
    const std::string_view hours = cell.substr(0, first);
    const std::string_view minutes = cell.substr(first + 1, 2);
    const std::string_view seconds = cell.substr(second + 1, 2);
    return digits(hours) && digits(minutes) && digits(seconds) && minutes < "60" && seconds < "60";
}

bool hasForm(std::string_view cell, CellForm::Kind kind)
{
    switch (kind) {
    case CellForm::Kind::whole: return readsAs<long long>(cell);
    // As the sweep writes a number, so also nan and inf where a run broke down.
    case CellForm::Kind::number: return readsAs<double>(cell);
    case CellForm::Kind::yesNo: return cell == "yes" || cell == "no";
    case CellForm::Kind::clockTime: return isClockTime(cell);
    case CellForm::Kind::text: return !cell.empty();
    }
    return false;
}

std::string_view formName(CellForm::Kind kind)
{
    switch (kind) {
    case CellForm::Kind::whole: return "a whole number";
    case CellForm::Kind::number: return "a number";
    case CellForm::Kind::yesNo: return "yes or no";
    case CellForm::Kind::clockTime: return "a time h:mm:ss";
    case CellForm::Kind::text: return "a name";
    }
    return "";
}

// A cell as a message quotes it: its first 40 bytes or so, cut between characters.
std::string quoted(std::string_view cell)
{
    constexpr std::size_t shown = 40;
    if (cell.size() <= shown) return fmt::format("'{}'", cell);
    std::size_t end = shown;
    while (end > 0 && (static_cast<unsigned char>(cell[end]) & 0xc0) == 0x80) --end;
    return fmt::format("'{}...'", cell.substr(0, end));
}

// What is wrong with the cells of a row after its combination, each against the form
// of its column; an empty string when nothing is.
std::string cellProblem(const std::vector<std::string_view>& cells, const ShardTable& table)
{
    for (std::size_t k = 1; k < cells.size(); ++k) {
        const CellForm& form = table.forms[k];
        if (cells[k].empty() && form.mayBeEmpty) continue;
        if (hasForm(cells[k], form.kind)) continue;
        return cells[k].empty() ? fmt::format("the cell of {} is empty, where the sweep writes {}", table.columns[k],
                                              formName(form.kind))
                                : fmt::format("the cell of {} holds {}, where the sweep writes {}", table.columns[k],
                                              quoted(cells[k]), formName(form.kind));
    }
    return {};
}

// The combination a row starts with, written as the sweep writes it (digits, no
// leading zero), or none.
std::optional<std::size_t> combinationOf(std::string_view row)
{
    const std::string_view field = row.substr(0, row.find(','));
    const bool digits = !field.empty() && field.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits || (field.size() > 1 && field.front() == '0')) return std::nullopt;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), index);
    if (ec != std::errc()) return std::nullopt;
    return index;
}

// What is wrong with a row of `table`; an empty string when nothing is.
std::string rowProblem(std::string_view row, const ShardTable& table)
{
    if (const std::string control = controlCharacterIn(row); !control.empty()) {
        return fmt::format("the row holds the control character {}", control);
    }
    if (!isUtf8(row)) return "the row is not UTF-8 text";
    if (table.sweep.total == 0) return "the sweep has no combinations, so its table has no rows";
    const std::optional<std::size_t> index = combinationOf(row);
    if (!index || *index >= table.sweep.total) {
        return fmt::format("a row must start with a combination 0 .. {}, written as a whole number without "
                           "leading zeros",
                           table.sweep.total - 1);
    }
    const std::vector<std::string_view> cells = cellsOf(row);
    if (cells.size() != table.columns.size()) {
        return fmt::format("the row has {} columns and the header {}", cells.size(), table.columns.size());
    }
    return cellProblem(cells, table);
}

bool sameSweep(const ShardTable& first, const ShardTable& other)
{
    const std::string& a = first.file->name();
    const std::string& b = other.file->name();
    if (other.sweep.total != first.sweep.total) {
        printError(fmt::format("{} has {} combinations and {} has {}: they are not shards of one sweep", a,
                               first.sweep.total, b, other.sweep.total));
        return false;
    }
    if (other.sweep.fingerprint != first.sweep.fingerprint) {
        printError(fmt::format("{} (sweep {}) and {} (sweep {}) are shards of different sweeps: another base "
                               "scenario, or other varied settings or values; nothing was written",
                               a, first.sweep.fingerprint, b, other.sweep.fingerprint));
        return false;
    }
    if (other.header != first.header) {
        printError(fmt::format("{} and {} have different headers: they are not shards of one sweep", a, b));
        return false;
    }
    return true;
}

// The first two lines of a table, the sweep it is of and its header, or none after the
// problem has been printed.
std::optional<ShardTable> readHead(std::unique_ptr<TableFile> file, TableLines& lines)
{
    const std::string& name = file->name();
    const std::optional<Line> first = lines.next();
    const std::optional<SweepIdentity> sweep = first ? readCombinationsLine(first->text) : std::nullopt;
    if (sweep && sweep->total > maxCombinations) {
        printError(notATable(name, fmt::format("it claims {} combinations; a sweep has at most {}", sweep->total,
                                               maxCombinations)));
        return std::nullopt;
    }
    const std::optional<Line> header = sweep ? lines.next() : std::nullopt;
    if (!header) {
        printError(lines.problem().starts_with("cannot read") ? fmt::format("{}: {}", name, lines.problem())
                                                              : notATable(name, lines.problem()));
        return std::nullopt;
    }
    if (const std::string control = controlCharacterIn(header->text); !control.empty()) {
        printError(fmt::format("{}:2: the header holds the control character {}", name, control));
        return std::nullopt;
    }
    if (!isUtf8(header->text)) {
        printError(fmt::format("{}:2: the header is not UTF-8 text", name));
        return std::nullopt;
    }
    ShardTable table{std::move(file), *sweep, std::string(header->text), {}, {}};
    for (const std::string_view column : cellsOf(table.header)) {
        const std::optional<CellForm> form = cellFormOf(column);
        const std::string why = table.columns.empty() && column != "combination"
                                    ? "its header must start with the column combination"
                                : !form ? fmt::format("its header names the column {}, which no sweep writes", quoted(column))
                                        : std::string();
        if (!why.empty()) {
            printError(notATable(name, why));
            return std::nullopt;
        }
        table.columns.emplace_back(column);
        table.forms.push_back(*form);
    }
    return table;
}

// The text of a row placed earlier, read again from its table; none when the table no
// longer holds it there.
std::optional<std::string> rowText(const std::vector<ShardTable>& tables, const PlacedRow& placed)
{
    std::string raw(placed.bytes, '\0');
    std::size_t got = 0;
    while (got < raw.size()) {
        const ssize_t n = ::pread(tables[placed.table].file->fd(), raw.data() + got, raw.size() - got,
                                  static_cast<off_t>(placed.offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    if (raw.back() != '\n') return std::nullopt;
    raw.resize(withoutLineEnd(raw).size());
    return raw;
}

// The rows of the tables, checked and placed by combination. A combination given twice
// must have the same row both times, as when a shard ran twice.
class RowIndex {
  public:
    explicit RowIndex(std::size_t total) : rows_(total) {}

    // Checks and places the rows of the last of `tables`, read on from `lines`; false
    // after a problem of the table has been printed. A conflict with a row placed
    // earlier is printed and counted, and the reading goes on.
    bool add(const std::vector<ShardTable>& tables, TableLines& lines)
    {
        const ShardTable& table = tables.back();
        const std::string& name = table.file->name();
        std::uint64_t blankLine = 0; // the first blank line, accepted only where no row follows
        while (const std::optional<Line> line = lines.next()) {
            if (line->text.empty()) {
                if (blankLine == 0) blankLine = lines.number();
                continue;
            }
            if (blankLine != 0) {
                printError(fmt::format("{}:{}: a blank line among the rows", name, blankLine));
                return false;
            }
            if (const std::string problem = rowProblem(line->text, table); !problem.empty()) {
                printError(fmt::format("{}:{}: {}", name, lines.number(), problem));
                return false;
            }
            place(tables, *combinationOf(line->text), *line, lines.number());
        }
        if (!lines.problem().empty()) {
            printError(fmt::format("{}: {}", name, lines.problem()));
            return false;
        }
        if (lines.endsInPartialLine()) {
            printLine(fmt::format("frysetunnel: {}: the last line is incomplete (the sweep stopped while writing "
                                  "it); it is left out",
                                  name));
        }
        return true;
    }

    std::size_t conflicts() const { return conflicts_; }
    const std::vector<PlacedRow>& rows() const { return rows_; }

  private:
    void place(const std::vector<ShardTable>& tables, std::size_t index, const Line& line, std::uint64_t number)
    {
        const PlacedRow here{line.offset, number, hashOf(line.text), static_cast<std::uint32_t>(tables.size() - 1),
                             line.bytes};
        PlacedRow& placed = rows_[index];
        if (placed.bytes == 0) {
            placed = here;
            return;
        }
        if (placed.hash == here.hash && rowText(tables, placed) == line.text) return;
        if (++conflicts_ <= maxListed) {
            printError(fmt::format("combination {} has different rows in {}:{} and {}:{}", index,
                                   tables[placed.table].file->name(), placed.line, tables.back().file->name(),
                                   number));
        }
    }

    std::vector<PlacedRow> rows_;
    std::size_t conflicts_ = 0;
};

std::string span(std::size_t first, std::size_t last)
{
    return first == last ? fmt::format("{}", first) : fmt::format("{}-{}", first, last);
}

// The combinations not placed, as "2, 5-7, 11"; none when none is missing.
std::optional<std::string> missingCombinations(const std::vector<PlacedRow>& rows)
{
    std::vector<std::string> spans;
    std::size_t count = 0;
    for (std::size_t k = 0; k < rows.size();) {
        if (rows[k].bytes != 0) {
            ++k;
            continue;
        }
        const std::size_t first = k;
        while (k < rows.size() && rows[k].bytes == 0) ++k;
        count += k - first;
        if (spans.size() <= maxListed) spans.push_back(span(first, k - 1));
    }
    if (count == 0) return std::nullopt;
    const bool cut = spans.size() > maxListed;
    if (cut) spans.resize(maxListed);
    return fmt::format("{}{} ({} of {})", fmt::join(spans, ", "), cut ? ", ..." : "", count, rows.size());
}

// The merged table on its way to --out, or to standard output, a megabyte at a time.
class MergedTable {
  public:
    explicit MergedTable(const std::optional<std::string>& out)
    {
        if (out && *out != "-") file_.emplace(*out);
    }

    void append(std::string_view text)
    {
        pending_ += text;
        if (pending_.size() >= writeBytes) flush();
    }

    void commit()
    {
        flush();
        if (file_) file_->commit();
    }

  private:
    void flush()
    {
        if (file_) file_->write(pending_);
        else writeStandardOutput(pending_);
        pending_.clear();
    }

    std::optional<OutputFile> file_;
    std::string pending_;
};

// Copies the placed rows in the order of their combinations. Returns exitOutputFailed
// after a message when a table changed since it was checked or the output failed.
int writeMerged(const std::vector<ShardTable>& tables, const std::vector<PlacedRow>& rows,
                const std::optional<std::string>& out)
{
    try {
        MergedTable merged(out);
        merged.append(combinationsLine(tables.front().sweep));
        merged.append(tables.front().header);
        merged.append("\n");
        for (const PlacedRow& placed : rows) {
            const std::optional<std::string> text = rowText(tables, placed);
            if (!text || hashOf(*text) != placed.hash) {
                printError(fmt::format("{}: the file changed while it was merged; merge again",
                                       tables[placed.table].file->name()));
                return exitOutputFailed;
            }
            merged.append(*text);
            merged.append("\n");
        }
        merged.commit();
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return 0;
}

} // namespace

int mergeCommand(const MergeOptions& options)
{
    const std::vector<std::string> outProblems =
        options.out ? plannedFileProblems({{"--out", *options.out}}, options.files) : std::vector<std::string>{};
    for (const std::string& p : outProblems) printError(p);
    if (options.files.empty()) printError("give the tables of the shards to merge");
    if (!outProblems.empty() || options.files.empty()) return exitBadInput;

    std::vector<ShardTable> tables;
    std::optional<RowIndex> index;
    for (const std::string& name : options.files) {
        auto file = std::make_unique<TableFile>(name);
        if (!file->problem().empty()) {
            printError(fmt::format("{}: {}", name, file->problem()));
            return exitBadInput;
        }
        TableLines lines(file->fd());
        std::optional<ShardTable> table = readHead(std::move(file), lines);
        if (!table || (!tables.empty() && !sameSweep(tables.front(), *table))) return exitBadInput;
        tables.push_back(std::move(*table));
        if (!index) index.emplace(tables.front().sweep.total);
        if (!index->add(tables, lines)) return exitBadInput;
    }
    if (index->conflicts() > 0) {
        printError(fmt::format("{} row{} unlike an earlier row of {} combination{}; nothing was written",
                               index->conflicts(), index->conflicts() == 1 ? "" : "s",
                               index->conflicts() == 1 ? "its" : "their",
                               index->conflicts() > maxListed ? fmt::format(" ({} listed)", maxListed) : ""));
        return exitBadInput;
    }
    if (const std::optional<std::string> missing = missingCombinations(index->rows())) {
        printError(fmt::format("missing combinations: {}; nothing was written", *missing));
        return exitBadInput;
    }
    return writeMerged(tables, index->rows(), options.out);
}

} // namespace frysetunnel
