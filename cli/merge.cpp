#include "merge.h"

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands.h"
#include "outputs.h"
#include "sweep.h"

namespace frysetunnel {
namespace {

// Missing combinations named one by one or as ranges before the list is cut short.
constexpr std::size_t maxMissingListed = 20;

struct ShardTable {
    std::string file;
    std::size_t total = 0;
    std::string header;
    std::vector<std::pair<std::size_t, std::string>> rows; // combination, its line with the newline
};

std::optional<std::string> readFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

std::optional<std::size_t> combinationOf(std::string_view row)
{
    std::size_t index = 0;
    const std::string_view field = row.substr(0, row.find(','));
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), index);
    if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return index;
}

// The lines of `text`, each with its newline; a last line without one was cut off
// while it was written and is left out, with a note.
std::vector<std::string_view> completeLines(std::string_view text, const std::string& file)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        lines.push_back(text.substr(start, end + 1 - start));
    }
    if (start < text.size()) {
        fmt::print(stderr, "frysetunnel: {}: the last line is incomplete (the sweep stopped while writing it); "
                           "it is left out\n",
                   file);
    }
    return lines;
}

std::optional<ShardTable> readShard(const std::string& file)
{
    const std::optional<std::string> text = readFile(file);
    if (!text) {
        printError(fmt::format("{}: cannot read the file", file));
        return std::nullopt;
    }
    const std::vector<std::string_view> lines = completeLines(*text, file);
    ShardTable table;
    table.file = file;
    const std::optional<std::size_t> total =
        lines.empty() ? std::nullopt : readCombinationsLine(lines[0].substr(0, lines[0].size() - 1));
    if (!total || lines.size() < 2) {
        printError(fmt::format("{}: not a table of frysetunnel sweep: it must start with a line "
                               "'# combinations: N' and the header",
                               file));
        return std::nullopt;
    }
    table.total = *total;
    table.header = lines[1];
    for (std::size_t n = 2; n < lines.size(); ++n) {
        const std::optional<std::size_t> index = combinationOf(lines[n]);
        if (!index || *index >= table.total) {
            printError(fmt::format("{}:{}: a row must start with a combination 0 .. {}", file, n + 1,
                                   table.total - 1));
            return std::nullopt;
        }
        table.rows.emplace_back(*index, lines[n]);
    }
    return table;
}

bool sameSweep(const ShardTable& first, const ShardTable& other)
{
    if (other.total != first.total) {
        printError(fmt::format("{} has {} combinations and {} has {}: they are not shards of one sweep", first.file,
                               first.total, other.file, other.total));
        return false;
    }
    if (other.header != first.header) {
        printError(fmt::format("{} and {} have different headers: they are not shards of one sweep", first.file,
                               other.file));
        return false;
    }
    return true;
}

struct Row {
    std::string text;
    const std::string* file;
};

// Every combination's row; a combination given twice must have the same row both times,
// as when a shard ran twice.
std::optional<std::map<std::size_t, Row>> rowsOf(const std::vector<ShardTable>& tables)
{
    std::map<std::size_t, Row> rows;
    bool ok = true;
    for (const ShardTable& t : tables) {
        for (const auto& [index, text] : t.rows) {
            const auto [at, added] = rows.try_emplace(index, Row{text, &t.file});
            if (!added && at->second.text != text) {
                printError(fmt::format("combination {} has different rows in {} and {}", index, *at->second.file,
                                       t.file));
                ok = false;
            }
        }
    }
    if (!ok) return std::nullopt;
    return rows;
}

std::string span(std::size_t first, std::size_t last)
{
    return first == last ? fmt::format("{}", first) : fmt::format("{}-{}", first, last);
}

// The combinations 0 .. total-1 not in `rows`, as "2, 5-7, 11"; none when none is missing.
std::optional<std::string> missingCombinations(const std::map<std::size_t, Row>& rows, std::size_t total)
{
    std::vector<std::string> spans;
    std::size_t count = 0;
    std::size_t expected = 0;
    const auto gapUpTo = [&](std::size_t next) {
        if (next > expected) {
            spans.push_back(span(expected, next - 1));
            count += next - expected;
        }
        expected = next + 1;
    };
    for (const auto& entry : rows) gapUpTo(entry.first);
    gapUpTo(total);
    if (count == 0) return std::nullopt;
    const bool cut = spans.size() > maxMissingListed;
    if (cut) spans.resize(maxMissingListed);
    return fmt::format("{}{} ({} of {})", fmt::join(spans, ", "), cut ? ", ..." : "", count, total);
}

} // namespace

int mergeCommand(const MergeOptions& options)
{
    const std::string outProblem = options.out ? checkOutputFile(*options.out, "--out") : std::string();
    if (!outProblem.empty()) printError(outProblem);
    if (options.files.empty()) printError("give the tables of the shards to merge");
    if (!outProblem.empty() || options.files.empty()) return exitBadInput;

    std::vector<ShardTable> tables;
    for (const std::string& file : options.files) {
        std::optional<ShardTable> table = readShard(file);
        if (!table || (!tables.empty() && !sameSweep(tables.front(), *table))) return exitBadInput;
        tables.push_back(std::move(*table));
    }
    const std::optional<std::map<std::size_t, Row>> rows = rowsOf(tables);
    if (!rows) return exitBadInput;
    const std::size_t total = tables.front().total;
    if (const std::optional<std::string> missing = missingCombinations(*rows, total)) {
        printError(fmt::format("missing combinations: {}; nothing was written", *missing));
        return exitBadInput;
    }
    std::string text = combinationsLine(total) + tables.front().header;
    for (const auto& entry : *rows) text += entry.second.text;
    try {
        writeText(options.out.value_or("-"), text);
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return 0;
}

} // namespace frysetunnel
