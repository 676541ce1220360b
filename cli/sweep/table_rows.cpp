#include "sweep/table_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace frysetunnel {
namespace {

constexpr std::size_t maxLineBytes = 64 * 1024;
// Bytes read from a table at a time.
constexpr std::size_t chunkBytes = 64 * 1024;
constexpr std::string_view unfinishedLead = "# unfinished, ";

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
std::string cellProblem(const std::vector<std::string_view>& cells, const TableHead& head)
{
    for (std::size_t k = 1; k < cells.size(); ++k) {
        const CellForm& form = head.forms[k];
        if (cells[k].empty() && form.mayBeEmpty) continue;
        if (hasForm(cells[k], form.kind)) continue;
        return cells[k].empty() ? fmt::format("the cell of {} is empty, where the sweep writes {}", head.columns[k],
                                              formName(form.kind))
                                : fmt::format("the cell of {} holds {}, where the sweep writes {}", head.columns[k],
                                              quoted(cells[k]), formName(form.kind));
    }
    return {};
}

// The sweep a first line names, whole or unfinished.
std::optional<SweepIdentity> readFirstLine(std::string_view line, bool& unfinished)
{
    unfinished = line.starts_with(unfinishedLead);
    if (!unfinished) return readCombinationsLine(line);
    return readCombinationsLine(fmt::format("# {}", line.substr(unfinishedLead.size())));
}

// The header's columns and their forms, or why the header is not a sweep's.
std::string readColumns(TableHead& head)
{
    for (const std::string_view column : cellsOf(head.header)) {
        const std::optional<CellForm> form = cellFormOf(column);
        if (head.columns.empty() && column != "combination") return "its header must start with the column combination";
        if (!form) return fmt::format("its header names the column {}, which no sweep writes", quoted(column));
        head.columns.emplace_back(column);
        head.forms.push_back(*form);
    }
    return {};
}

} // namespace

TableInput::TableInput(std::string name) : name_(std::move(name))
{
    fd_ = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        problem_ = fmt::format("cannot read the file: {}", std::strerror(errno));
    } else if (S_ISDIR(info.st_mode)) {
        problem_ = "cannot read the file: it is a directory";
    } else if (!S_ISREG(info.st_mode)) {
        problem_ = "cannot read the file: it is not a regular file (a pipe or a device, say)";
    }
}

TableInput::~TableInput()
{
    if (fd_ >= 0) ::close(fd_);
}

std::string_view withoutLineEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<Line> TableLines::next()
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

std::nullopt_t TableLines::tooLong()
{
    problem_ = fmt::format("line {} is longer than {} KiB", number_ + 1, maxLineBytes / 1024);
    return std::nullopt;
}

bool TableLines::fill()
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
    if (n < 0) problem_ = fmt::format("cannot read the file: {}", std::strerror(errno));
    return n > 0;
}

std::string unfinishedLine(const SweepIdentity& sweep)
{
    return fmt::format("{}{}", unfinishedLead, combinationsLine(sweep).substr(2));
}

std::optional<TableHead> readTableHead(TableLines& lines, const std::string& name, std::string& error)
{
    const std::optional<Line> first = lines.next();
    bool unfinished = false;
    const std::optional<SweepIdentity> sweep = first ? readFirstLine(first->text, unfinished) : std::nullopt;
    if (sweep && sweep->total > maxCombinations) {
        error = notATable(name, fmt::format("it claims {} combinations; a sweep has at most {}", sweep->total,
                                            maxCombinations));
        return std::nullopt;
    }
    const std::optional<Line> header = sweep ? lines.next() : std::nullopt;
    if (!header) {
        error = lines.problem().starts_with("cannot read") ? fmt::format("{}: {}", name, lines.problem())
                                                           : notATable(name, lines.problem());
        return std::nullopt;
    }
    if (const std::string control = controlCharacterIn(header->text); !control.empty()) {
        error = fmt::format("{}:2: the header holds the control character {}", name, control);
        return std::nullopt;
    }
    if (!isUtf8(header->text)) {
        error = fmt::format("{}:2: the header is not UTF-8 text", name);
        return std::nullopt;
    }
    TableHead head{*sweep, unfinished, std::string(header->text), {}, {}, header->offset + header->bytes};
    if (const std::string why = readColumns(head); !why.empty()) {
        error = notATable(name, why);
        return std::nullopt;
    }
    return head;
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

std::optional<std::size_t> combinationOf(std::string_view row)
{
    const std::string_view field = row.substr(0, row.find(','));
    if (!digits(field) || (field.size() > 1 && field.front() == '0')) return std::nullopt;
    std::size_t index = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), index);
    if (ec != std::errc()) return std::nullopt;
    return index;
}

std::string rowProblem(std::string_view row, const TableHead& head)
{
    if (const std::string control = controlCharacterIn(row); !control.empty()) {
        return fmt::format("the row holds the control character {}", control);
    }
    if (!isUtf8(row)) return "the row is not UTF-8 text";
    if (head.sweep.total == 0) return "the sweep has no combinations, so its table has no rows";
    const std::optional<std::size_t> index = combinationOf(row);
    if (!index || *index >= head.sweep.total) {
        return fmt::format("a row must start with a combination 0 .. {}, written as a whole number without "
                           "leading zeros",
                           head.sweep.total - 1);
    }
    const std::vector<std::string_view> cells = cellsOf(row);
    if (cells.size() != head.columns.size()) {
        return fmt::format("the row has {} columns and the header {}", cells.size(), head.columns.size());
    }
    return cellProblem(cells, head);
}

} // namespace frysetunnel
