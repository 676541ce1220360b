#include "sweep/merge.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <xxhash.h>

#include "commands.h"
#include "output_file.h"
#include "outputs.h"
#include "sweep/sweep.h"
#include "sweep/table_rows.h"

namespace frysetunnel {
namespace {

// Missing combinations, and conflicting rows, named one by one before the list is cut short.
constexpr std::size_t maxListed = 20;
// Bytes written to the merged table at a time.
constexpr std::size_t writeBytes = 1024 * 1024;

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

// A table being merged: its file and its first two lines.
struct ShardTable {
    std::unique_ptr<TableInput> file;
    TableHead head;
};

bool sameSweep(const ShardTable& first, const ShardTable& other)
{
    const std::string& a = first.file->name();
    const std::string& b = other.file->name();
    if (other.head.sweep.total != first.head.sweep.total) {
        printError(fmt::format("{} has {} combinations and {} has {}: they are not shards of one sweep", a,
                               first.head.sweep.total, b, other.head.sweep.total));
        return false;
    }
    if (other.head.sweep.fingerprint != first.head.sweep.fingerprint) {
        printError(fmt::format("{} (sweep {}) and {} (sweep {}) are shards of different sweeps: another base "
                               "scenario, or other varied settings or values; nothing was written",
                               a, first.head.sweep.fingerprint, b, other.head.sweep.fingerprint));
        return false;
    }
    if (other.head.header != first.head.header) {
        printError(fmt::format("{} and {} have different headers: they are not shards of one sweep", a, b));
        return false;
    }
    return true;
}

// The first two lines of a table, or none after the problem has been printed. The
// table of a sweep still running or interrupted is refused: its rows are not all in.
std::optional<ShardTable> readHead(std::unique_ptr<TableInput> file, TableLines& lines)
{
    std::string error;
    std::optional<TableHead> head = readTableHead(lines, file->name(), error);
    if (!head) {
        printError(error);
        return std::nullopt;
    }
    if (head->unfinished) {
        printError(fmt::format("{}: the table of a sweep that has not ended (interrupted, or still running); "
                               "finish it with the same frysetunnel sweep and --resume, then merge the table it "
                               "writes; nothing was written",
                               file->name()));
        return std::nullopt;
    }
    return ShardTable{std::move(file), std::move(*head)};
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
            if (const std::string problem = rowProblem(line->text, table.head); !problem.empty()) {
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
        merged.append(combinationsLine(tables.front().head.sweep));
        merged.append(tables.front().head.header);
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
        auto file = std::make_unique<TableInput>(name);
        if (!file->problem().empty()) {
            printError(fmt::format("{}: {}", name, file->problem()));
            return exitBadInput;
        }
        TableLines lines(file->fd());
        std::optional<ShardTable> table = readHead(std::move(file), lines);
        if (!table || (!tables.empty() && !sameSweep(tables.front(), *table))) return exitBadInput;
        tables.push_back(std::move(*table));
        if (!index) index.emplace(tables.front().head.sweep.total);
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
