#include "toml_nesting.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "scenario.h"

namespace tovrik::scenario::detail {
namespace {

// Finds where a TOML text nests arrays and tables, or chains the parts of a dotted key,
// deeper than maxNesting, without parsing it: the parser recurses on both, and a text
// of a few hundred kilobytes would overflow its stack. Strings and comments are
// skipped; a bare number such as 1.5 counts as a key of two parts, which is harmless.
class NestingScan {
  public:
    explicit NestingScan(std::string_view text) : text_(text) {}

    // The line and what is too deep, or none.
    std::optional<std::pair<int, std::string>> problem()
    {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#') {
                skipTo('\n');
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
                if (c == '\n') ++line_;
                if (c != ' ' && c != '\t') resetKey();
                ++at_;
            }
            if (c == '\n') lineStart_ = true;
            else if (c != ' ' && c != '\t') lineStart_ = false;
        }
        return std::nullopt;
    }

  private:
    static bool bareKeyChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '+';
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

    void skipTo(char end)
    {
        while (at_ < text_.size() && text_[at_] != end) ++at_;
    }

    // A basic or literal string, single-line or multi-line, from its opening quote to
    // just past its closing one; lines are counted.
    void skipString(char quote)
    {
        const bool multi = text_.compare(at_, 3, std::string(3, quote)) == 0;
        at_ += multi ? 3 : 1;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\' && quote == '"') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++line_;
                at_ += 2;
            } else if (c == quote && (!multi || text_.compare(at_, 3, std::string(3, quote)) == 0)) {
                at_ += multi ? 3 : 1;
                return;
            } else {
                // A line end closes a single-line string unterminated; the scan counts it.
                if (c == '\n' && !multi) return;
                if (c == '\n') ++line_;
                ++at_;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    int depth_ = 0;
    int parts_ = 0;         // parts of the dotted key being read
    bool afterPart_ = false; // the last token was a part of a key
    bool lineStart_ = true;  // nothing but blanks since the last line end
};

} // namespace

std::optional<std::pair<int, std::string>> nestingProblem(std::string_view text)
{
    return NestingScan(text).problem();
}

} // namespace tovrik::scenario::detail
