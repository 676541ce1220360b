#include "sweep/sweep_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "commands.h"
#include "output_file.h"
#include "sweep/table_rows.h"

namespace frysetunnel {
namespace {

namespace fs = std::filesystem;

// Bytes copied from FILE.partial to FILE at a time.
constexpr std::size_t copyBytes = 1024 * 1024;

std::string systemError()
{
    return std::strerror(errno);
}

// The bytes of `fd` from `from` up to `to` (or its end), to `sink` a chunk at a time;
// false when the file cannot be read there.
template <typename Sink>
bool copyRange(int fd, std::uint64_t from, std::uint64_t to, const Sink& sink)
{
    std::string chunk(copyBytes, '\0');
    while (from < to) {
        const ssize_t n = ::pread(fd, chunk.data(), std::min<std::uint64_t>(chunk.size(), to - from),
                                  static_cast<off_t>(from));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return to == UINT64_MAX;
        sink(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        from += static_cast<std::uint64_t>(n);
    }
    return true;
}

void writeAll(int fd, std::string_view bytes, const std::function<void(const std::string&)>& fail)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(systemError());
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The whole bytes of a small file, or none when it cannot be read.
std::optional<std::string> fileText(int fd)
{
    std::string text;
    if (!copyRange(fd, 0, UINT64_MAX, [&text](std::string_view bytes) { text += bytes; })) return std::nullopt;
    return text;
}

// Whether a table holds no more than the beginning of what a sweep of `start` writes
// before its first row, with its unfinished first line or the whole one: cut off before
// a row was finished, it has nothing to keep.
bool holdsNoRow(int fd, const TableStart& start, bool unfinished)
{
    const std::string head = (unfinished ? unfinishedLine(start.sweep) : combinationsLine(start.sweep)) + start.header;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) > head.size()) return false;
    const std::optional<std::string> text = fileText(fd);
    return text && head.starts_with(*text);
}

// The message for a table that this sweep did not write, naming its line when there is one.
std::string notThisSweeps(const std::string& name, std::uint64_t line, const std::string& why)
{
    return fmt::format("{}:{}: {}; it is not a table that this sweep writes, so it cannot be resumed; nothing "
                       "was changed",
                       name, line, why);
}

// Whether `head` is the first two lines of a table of `start`; else prints why not.
bool sameSweep(const TableHead& head, const TableStart& start, const std::string& name)
{
    if (head.sweep.fingerprint != start.sweep.fingerprint || head.sweep.total != start.sweep.total) {
        printError(fmt::format("{} is the table of sweep {} ({} combinations), and these options make sweep {} ({} "
                               "combinations): another base scenario, other varied settings or values, or another "
                               "sample; it cannot be resumed by this sweep, and nothing was changed",
                               name, head.sweep.fingerprint, head.sweep.total, start.sweep.fingerprint,
                               start.sweep.total));
        return false;
    }
    if (head.header + "\n" != start.header) {
        printError(notThisSweeps(name, 2, "its header is not the one this sweep writes"));
        return false;
    }
    return true;
}

// Why a row is not the one the sweep writes next: the shard's combination `index` with `values`.
std::string unlikeNextRow(std::string_view row, const Line& line, const TableHead& head, std::size_t index,
                          const std::vector<std::string>& values)
{
    if (line.bytes != row.size() + 1) return "the line ends in CRLF, where the sweep writes LF";
    if (std::string problem = rowProblem(row, head); !problem.empty()) return problem;
    if (combinationOf(row) != index) {
        return fmt::format("the row is of combination {}, where the sweep writes combination {} next",
                           *combinationOf(row), index);
    }
    const std::vector<std::string_view> cells = cellsOf(row);
    for (std::size_t a = 0; a < values.size(); ++a) {
        if (cells[1 + a] != values[a]) {
            return fmt::format("combination {} has {} = {}, where this sweep gives it {}", index, head.columns[1 + a],
                               cells[1 + a], values[a]);
        }
    }
    return {};
}

// The varied settings' cells of combination `index` as the sweep writes them.
std::vector<std::string> valueCells(const SweepPlan& plan, std::size_t index)
{
    const std::vector<double> values = plan.valuesOf(index);
    std::vector<std::string> cells;
    for (std::size_t a = 0; a < values.size(); ++a) cells.push_back(axisValue(plan.axes()[a], values[a]));
    return cells;
}

// The rows kept of the table `input`, which holds a table of `plan`; none after a message.
std::optional<KeptRows> rowsOf(TableInput& input, bool partial, const SweepPlan& plan,
                               const std::vector<std::size_t>& combinations)
{
    const TableStart start = tableStartOf(plan);
    if (holdsNoRow(input.fd(), start, partial)) return KeptRows{input.name(), partial, 0, 0, 0};
    TableLines lines(input.fd());
    std::string error;
    const std::optional<TableHead> head = readTableHead(lines, input.name(), error);
    if (!head) {
        printError(error + "; nothing was changed");
        return std::nullopt;
    }
    if (!sameSweep(*head, start, input.name())) return std::nullopt;
    KeptRows kept{input.name(), head->unfinished, 0, head->end, head->end};
    while (const std::optional<Line> line = lines.next()) {
        if (kept.count == combinations.size()) {
            printError(notThisSweeps(input.name(), lines.number(), "a line after the last row of the shard"));
            return std::nullopt;
        }
        const std::size_t index = combinations[kept.count];
        const std::string why = unlikeNextRow(line->text, *line, *head, index, valueCells(plan, index));
        if (!why.empty()) {
            printError(notThisSweeps(input.name(), lines.number(), why));
            return std::nullopt;
        }
        ++kept.count;
        kept.rowsEnd = line->offset + line->bytes;
    }
    if (!lines.problem().empty()) {
        printError(fmt::format("{}: {}; nothing was changed", input.name(), lines.problem()));
        return std::nullopt;
    }
    return kept;
}

} // namespace

fs::path unfinishedTableOf(const fs::path& target)
{
    fs::path file = fileNamedBy(target);
    file += ".partial";
    return file;
}

bool resumableTarget(const std::optional<std::string>& out)
{
    if (!out || *out == "-") return false;
    std::error_code ec;
    const fs::path file = fileNamedBy(*out);
    return !fs::exists(file, ec) || fs::is_regular_file(file, ec);
}

TableStart tableStartOf(const SweepPlan& plan)
{
    return {{plan.size(), plan.fingerprint()}, sweepHeader(plan)};
}

std::optional<KeptRows> keptRows(const fs::path& target, const SweepPlan& plan,
                                 const std::vector<std::size_t>& combinations)
{
    std::error_code ec;
    const fs::path partial = unfinishedTableOf(target);
    const bool fromPartial = fs::exists(partial, ec);
    if (!fromPartial && !fs::exists(target, ec)) return KeptRows{};
    TableInput input(fromPartial ? partial.string() : target.string());
    if (!input.problem().empty()) {
        printError(fmt::format("{}: {}", input.name(), input.problem()));
        return std::nullopt;
    }
    return rowsOf(input, fromPartial, plan, combinations);
}

std::string unfinishedTableProblem(const fs::path& target, const TableStart& start)
{
    std::error_code ec;
    const fs::path partial = unfinishedTableOf(target);
    if (!fs::exists(partial, ec)) return {};
    const TableInput input(partial.string());
    if (input.problem().empty() && holdsNoRow(input.fd(), start, true)) return {};
    return fmt::format("{} holds the table of an interrupted sweep: give --resume to go on with it, or remove "
                       "it to start again; nothing was run",
                       partial.string());
}

UnfinishedTable::UnfinishedTable(const fs::path& target, const TableStart& start, const KeptRows& kept)
    : target_(target), partial_(unfinishedTableOf(target)), firstLineBytes_(unfinishedLine(start.sweep).size()),
      wholeFirstLine_(combinationsLine(start.sweep))
{
    fd_ = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) throw OutputError(fmt::format("cannot write {}: {}", partial_.string(), systemError()));
    // Two sweeps writing one table would mix their rows.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
        throw OutputError(taken ? fmt::format("{} is being written by another frysetunnel sweep", partial_.string())
                                : fmt::format("cannot write {}: {}", partial_.string(), systemError()));
    }
    if (kept.unfinished && kept.count > 0) {
        if (::ftruncate(fd_, static_cast<off_t>(kept.rowsEnd)) != 0 || ::lseek(fd_, 0, SEEK_END) < 0) {
            fail(systemError());
        }
        keep_ = true;
        return;
    }
    if (::ftruncate(fd_, 0) != 0) fail(systemError());
    append(unfinishedLine(start.sweep) + start.header);
    if (kept.count == 0) return;
    const TableInput whole(kept.file.string());
    const bool copied = whole.problem().empty() &&
                        copyRange(whole.fd(), kept.rowsStart, kept.rowsEnd, [this](std::string_view rows) { append(rows); });
    if (!copied) fail(fmt::format("cannot read {}: {}", kept.file.string(), systemError()));
    keep_ = true;
}

UnfinishedTable::~UnfinishedTable()
{
    if (fd_ >= 0) ::close(fd_);
    if (!keep_ && !partial_.empty()) ::unlink(partial_.c_str());
}

void UnfinishedTable::write(std::string_view row)
{
    append(row);
    keep_ = true;
}

void UnfinishedTable::append(std::string_view bytes)
{
    writeAll(fd_, bytes, [this](const std::string& why) { fail(why); });
}

void UnfinishedTable::commit()
{
    // Every row is on the disk before the whole table replaces FILE.
    if (::fsync(fd_) != 0) fail(systemError());
    keep_ = true;
    try {
        OutputFile whole(target_);
        whole.write(wholeFirstLine_);
        if (!copyRange(fd_, firstLineBytes_, UINT64_MAX, [&whole](std::string_view bytes) { whole.write(bytes); })) {
            throw OutputError(fmt::format("cannot read {}: {}", partial_.string(), systemError()));
        }
        whole.commit();
    } catch (const OutputError& e) {
        throw OutputError(fmt::format("{}; every row is kept in {}: run the same sweep with --resume to write it",
                                      e.what(), partial_.string()));
    }
    ::close(fd_);
    fd_ = -1;
    ::unlink(partial_.c_str());
    partial_.clear();
}

void UnfinishedTable::fail(const std::string& why)
{
    ::close(fd_);
    fd_ = -1;
    const std::string name = partial_.string();
    // A table without a row holds nothing to resume.
    if (!keep_) {
        ::unlink(name.c_str());
        partial_.clear();
        throw OutputError(fmt::format("cannot write {}: {}", name, why));
    }
    throw OutputError(fmt::format("cannot write {}: {}; the rows finished are kept in it: run the same sweep with "
                                  "--resume",
                                  name, why));
}

} // namespace frysetunnel
