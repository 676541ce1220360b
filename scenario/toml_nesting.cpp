#include "toml_nesting.h"

#include <algorithm>
#include <cstddef>

#include <fmt/format.h>

#include "scenario.h"

namespace tovrik::scenario::detail {
namespace {

// Finds where a TOML text nests arrays and tables, or chains the parts of a dotted key,
// deeper than maxNesting, without parsing it: toml++ recurses on both (its destructor
// on every table a dotted key opens), and a text of a few hundred kilobytes would
// overflow its stack. The scan reads strings and comments by TOML 1.0's lexical rules,
// as toml++ does, so that nothing the parser takes for a key or a bracket is skipped
// as text. Whatever else it counts errs on the side of refusing: a bare number such
// as 1.5 counts as a key of two parts, which no value comes near the bound with.
class NestingScan {
  public:
    // A byte-order mark that opens the text is skipped, as the parser skips it, so that
    // a table header right after it still stands at the start of a line.
    explicit NestingScan(std::string_view text) : text_(text), at_(text.starts_with(byteOrderMark) ? 3 : 0) {}

    // The line and what is too deep, or none.
    std::optional<std::pair<int, std::string>> problem()
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t') {
                ++at_;
                continue;
            }
            if (c == '\n') {
                ++line_;
                resetKey();
                lineStart_ = true;
                ++at_;
                continue;
            }
            if (auto found = token(c)) return found;
            lineStart_ = false;
        }
        return std::nullopt;
    }

  private:
    // Reads the token that starts with `c` at at_, other than a blank or a line end.
    std::optional<std::pair<int, std::string>> token(char c)
    {
        if (c == '#') {
            skipComment();
        } else if (c == '"' || c == '\'') {
            skipString(c);
            partEnded();
        } else if (c == '[' || c == '{') {
            if (c == '[' && lineStart_ && depth_ == 0 && !headerBeginsWithName()) {
                return std::pair(line_, std::string("does not parse: a table header needs a name after '['"));
            }
            if (++depth_ > maxNesting) {
                return std::pair(line_, fmt::format("arrays and tables nest deeper than {} levels, where a "
                                                    "scenario needs 4 at most",
                                                    maxNesting));
            }
            resetKey();
            ++at_;
        } else if (c == ']' || c == '}') {
            depth_ = std::max(0, depth_ - 1);
            resetKey();
            ++at_;
        } else if (c == '.') {
            if (afterPart_ && ++parts_ > maxNesting) {
                return std::pair(line_, fmt::format("a dotted key has more than {} parts, where a scenario's "
                                                    "have 2 at most",
                                                    maxNesting));
            }
            afterPart_ = false;
            ++at_;
        } else if (bareKeyChar(c)) {
            while (at_ < text_.size() && bareKeyChar(text_[at_])) ++at_;
            partEnded();
        } else {
            resetKey();
            ++at_;
        }
        return std::nullopt;
    }

    // The characters of a bare key: ASCII letters and digits, '_' and '-', whatever the
    // locale.
    static bool bareKeyChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    }

    // Whether the table header opening at at_ goes on with a key, a quote or its
    // closing bracket, or ends the text. The parser takes anything else (a line end,
    // a comment, a dot) for the start of a key and fails an internal assertion.
    bool headerBeginsWithName() const
    {
        std::size_t k = at_ + 1;
        if (k < text_.size() && text_[k] == '[') ++k;
        while (k < text_.size() && (text_[k] == ' ' || text_[k] == '\t')) ++k;
        if (k == text_.size()) return true;
        const char c = text_[k];
        return bareKeyChar(c) || c == '"' || c == '\'' || c == ']';
    }

    void partEnded()
    {
        if (!afterPart_ && parts_ == 0) parts_ = 1;
        afterPart_ = true;
    }

    void resetKey()
    {
        parts_ = 0;
        afterPart_ = false;
    }

    // A comment runs to the end of its line; the line end is the next token.
    void skipComment()
    {
        while (at_ < text_.size() && text_[at_] != '\n') ++at_;
    }

    // How many `quote` characters follow one another from `from`.
    std::size_t quoteRun(std::size_t from, char quote) const
    {
        std::size_t end = from;
        while (end < text_.size() && text_[end] == quote) ++end;
        return end - from;
    }

    // A string of any of the four forms, from its opening quote to just past its
    // closing one. Three quotes open a multi-line string; two are an empty string.
    void skipString(char quote)
    {
        const std::size_t opening = std::min<std::size_t>(quoteRun(at_, quote), 3);
        if (opening == 3) {
            at_ += 3;
            skipMultiLineBody(quote);
        } else if (opening == 2) {
            at_ += 2;
        } else {
            ++at_;
            skipSingleLineBody(quote);
        }
    }

    // The rest of a basic ("...") or literal ('...') string after its opening quote. A
    // backslash escapes the next character in a basic string only. A line end closes
    // it unterminated, which the parser refuses; the line end is the next token.
    void skipSingleLineBody(char quote)
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') return;
            ++at_;
            if (c == quote) return;
            if (c == '\\' && quote == '"') skipEscaped();
        }
    }

    // The rest of a multi-line string after its three opening quotes. In the body one
    // or two quotes are text; three or more end it, and up to two of them before the
    // closing three still belong to it, so a run of four or five ends the string just
    // past its last quote. A sixth is the start of the next token, as the parser reads
    // it. Escapes as in a basic string; lines are counted.
    void skipMultiLineBody(char quote)
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == quote) {
                const std::size_t run = quoteRun(at_, quote);
                at_ += std::min<std::size_t>(run, 5);
                if (run >= 3) return;
                continue;
            }
            if (c == '\n') ++line_;
            ++at_;
            if (c == '\\' && quote == '"') skipEscaped();
        }
    }

    // The character after a backslash, whatever it is: an escaped quote ends no
    // string, and an escaped line end (a line-ending backslash) is still a line.
    void skipEscaped()
    {
        if (at_ >= text_.size()) return;
        if (text_[at_] == '\n') ++line_;
        ++at_;
    }

    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF"; // U+FEFF in UTF-8

    std::string_view text_;
    std::size_t at_;
    int line_ = 1;
    int depth_ = 0;
    int parts_ = 0;          // parts of the dotted key being read
    bool afterPart_ = false; // the last token was a part of a key
    bool lineStart_ = true;  // nothing but blanks since the last line end
};

} // namespace

std::optional<std::pair<int, std::string>> nestingProblem(std::string_view text)
{
    return NestingScan(text).problem();
}

} // namespace tovrik::scenario::detail
