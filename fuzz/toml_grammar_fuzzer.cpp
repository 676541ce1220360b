// Fuzzes the nesting scan that runs before toml++ with documents that are valid TOML by
// construction: the input is a sequence of choices for a generator of headers, dotted
// keys, the four string forms with runs of one to five quotes and escapes inside,
// nested arrays and inline tables, and comments. The generator knows the line of the
// first key of more than maxNesting parts and of the first bracket deeper than
// maxNesting, so the target checks the scan's verdict exactly: it refuses on that line,
// or, when there is none, lets the document through, and toml++ then parses it. A
// prefix of the document (a file cut off anywhere) is let through as well, and the
// reader gives a scenario or an error for either without crashing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "contract.h"
#include "scenario/scenario.h"
#include "scenario/toml_document.h"
#include "scenario/toml_nesting.h"

namespace {

using tovrik::scenario::maxNesting;

// Deeper than this the generator opens no more arrays or tables: enough to pass the
// bound and come back, small enough that a document stays a few kilobytes.
constexpr int deepestValue = maxNesting + 2;
constexpr int mostParts = maxNesting + 3;

// A generated document and where the scan must refuse it (0: nowhere).
struct Document {
    std::string text;
    int tooDeepOnLine = 0;
};

class Generator {
  public:
    explicit Generator(FuzzedDataProvider& choices) : in_(choices) {}

    Document document()
    {
        for (int item = 0; item < 24 && in_.ConsumeBool(); ++item) {
            switch (in_.ConsumeIntegralInRange(0, 4)) {
            case 0: lineEnd(); break;
            case 1: comment(); lineEnd(); break;
            case 2: header(); break;
            default: keyValue(); break;
            }
        }
        return {text_, tooDeepOnLine_};
    }

  private:
    void emit(std::string_view s)
    {
        text_ += s;
        line_ += static_cast<int>(std::count(s.begin(), s.end(), '\n'));
    }

    void tooDeepHere()
    {
        if (tooDeepOnLine_ == 0) tooDeepOnLine_ = line_;
    }

    void blank()
    {
        static constexpr std::string_view blanks[] = {"", " ", "\t", "  "};
        emit(blanks[in_.ConsumeIntegralInRange<std::size_t>(0, 3)]);
    }

    void lineEnd() { emit(in_.ConsumeIntegralInRange(0, 3) == 0 ? "\r\n" : "\n"); }

    // A comment with the characters the scan must not take for structure.
    void comment()
    {
        static constexpr std::string_view pieces[] = {"x", "[[", "{", "]", "}", "'''", "\"\"\"", "'", "\"",
                                                      "a.b.c", "\\", "=", ",", "#", " ", "\t", "é"};
        emit("#");
        for (int k = 0; k < 6 && in_.ConsumeBool(); ++k) {
            emit(pieces[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(pieces) - 1)]);
        }
    }

    void afterLine()
    {
        blank();
        if (in_.ConsumeIntegralInRange(0, 3) == 0) comment();
        lineEnd();
    }

    void header()
    {
        const bool arrayOfTables = in_.ConsumeBool();
        emit(arrayOfTables ? "[[" : "[");
        blank();
        key();
        blank();
        emit(arrayOfTables ? "]]" : "]");
        afterLine();
    }

    void keyValue()
    {
        key();
        blank();
        emit("=");
        blank();
        value(0, false);
        afterLine();
    }

    // A dotted key of one or more parts: the first a name no other key has, so that
    // no table is defined twice; the others any of the three forms.
    void key()
    {
        const int parts = in_.ConsumeIntegralInRange(1, mostParts);
        if (parts > maxNesting) tooDeepHere();
        keyPart("k" + std::to_string(names_++));
        for (int k = 1; k < parts; ++k) {
            blank();
            emit(".");
            blank();
            keyPart("");
        }
    }

    // A part of a key: `name` when given, quoted or bare; otherwise a bare p or a
    // quoted string of any single-line text.
    void keyPart(const std::string& name)
    {
        switch (in_.ConsumeIntegralInRange(0, 3)) {
        case 0: quoted('"', name.empty() ? text(true, false, false) : name, false); break;
        case 1: quoted('\'', name.empty() ? text(false, false, false) : name, false); break;
        default: emit(name.empty() ? "p" : name); break;
        }
    }

    // A value inside `depth` open brackets; `inline_` when inside an inline table,
    // which TOML 1.0 keeps on one line.
    void value(int depth, bool inline_)
    {
        const int most = depth < deepestValue ? 8 : 5;
        switch (in_.ConsumeIntegralInRange(0, most)) {
        case 0: emit("1"); break;
        case 1: scalar(); break;
        case 2: quoted('"', text(true, false, false), false); break;
        case 3: quoted('\'', text(false, false, false), false); break;
        case 4: quoted('"', text(true, true, !inline_), true); break;
        case 5: quoted('\'', text(false, true, !inline_), true); break;
        case 6:
        case 7: array(depth, inline_); break;
        default: inlineTable(depth); break;
        }
    }

    void scalar()
    {
        static constexpr std::string_view scalars[] = {"-17",    "0x1F",       "1_000",      "1.5",
                                                       "-0.25e3", "inf",       "nan",        "true",
                                                       "false",  "1979-05-27", "07:32:00.5", "1979-05-27T07:32:00.999Z"};
        emit(scalars[in_.ConsumeIntegralInRange<std::size_t>(0, std::size(scalars) - 1)]);
    }

    void open(int depth, std::string_view bracket)
    {
        if (depth + 1 > maxNesting) tooDeepHere();
        emit(bracket);
    }

    // An array; outside inline tables its elements may stand on lines of their own,
    // with comments between them and a comma after the last.
    void array(int depth, bool inline_)
    {
        open(depth, "[");
        const bool lines = !inline_ && in_.ConsumeBool();
        const int count = in_.ConsumeIntegralInRange(0, 4);
        for (int k = 0; k < count; ++k) {
            if (k > 0) emit(",");
            if (lines) {
                if (in_.ConsumeBool()) comment();
                lineEnd();
            }
            blank();
            value(depth + 1, inline_);
            blank();
        }
        if (count > 0 && in_.ConsumeBool()) emit(",");
        if (lines) lineEnd();
        emit("]");
    }

    void inlineTable(int depth)
    {
        open(depth, "{");
        const int count = in_.ConsumeIntegralInRange(0, 3);
        for (int k = 0; k < count; ++k) {
            emit(k > 0 ? ", " : " ");
            key();
            emit(" = ");
            value(depth + 1, true);
        }
        emit(count > 0 ? " }" : "}");
    }

    // The body of a string: letters, the characters of structure, runs of one to five
    // of the other kind of quote, escapes in a basic string (escaped quotes in runs of
    // one to five among them), raw backslashes in a literal one, and in a multi-line
    // string line ends (a line-ending backslash too) and runs of one or two of its own
    // quote, which are text there. `lineEnds` lets a multi-line string have them.
    std::string text(bool basic, bool multiLine, bool lineEnds)
    {
        const char own = basic ? '"' : '\'';
        const char other = basic ? '\'' : '"';
        std::string s;
        int trailingQuotes = 0; // own quotes that end `s`, unescaped
        for (int k = 0; k < 8 && in_.ConsumeBool(); ++k) {
            const int piece = in_.ConsumeIntegralInRange(0, 7);
            if (piece == 6 && multiLine && trailingQuotes < 2) {
                const int run = in_.ConsumeIntegralInRange(1, 2 - trailingQuotes);
                s.append(static_cast<std::size_t>(run), own);
                trailingQuotes += run;
                continue;
            }
            trailingQuotes = 0;
            switch (piece) {
            case 0: s += "ab"; break;
            case 1: s += in_.PickValueInArray({"[", "{", "]", "}", "[[", "#", ".", "=", ",", "\t", "é"}); break;
            case 2: s.append(in_.ConsumeIntegralInRange<std::size_t>(1, 5), other); break;
            case 3:
                if (basic) {
                    for (int q = in_.ConsumeIntegralInRange(1, 5); q > 0; --q) s += "\\\"";
                } else {
                    s += "\\";
                }
                break;
            case 4:
                if (basic) s += in_.PickValueInArray({"\\\\", "\\n", "\\t", "\\u00E9", "\\U0001F600", "\\b"});
                else s += "\\\\";
                break;
            case 5:
                if (lineEnds) {
                    if (basic && in_.ConsumeBool()) s += "\\  ";
                    s += in_.ConsumeBool() ? "\n" : "\r\n";
                } else {
                    s += " ";
                }
                break;
            default: s += "x y"; break;
            }
        }
        // Up to two quotes of its own before the closing three: a run of four or five.
        if (multiLine && trailingQuotes < 2) s.append(in_.ConsumeIntegralInRange<std::size_t>(0, 2 - trailingQuotes), own);
        return s;
    }

    // A basic (") or literal (') string of `body`, in one line or in multi-line form.
    void quoted(char quote, const std::string& body, bool multiLine)
    {
        const std::string quotes(multiLine ? 3 : 1, quote);
        emit(quotes);
        emit(body);
        emit(quotes);
    }

    FuzzedDataProvider& in_;
    std::string text_;
    int line_ = 1;
    int tooDeepOnLine_ = 0;
    int names_ = 0;
};

// Shows the generated document, which the input that made it does not, and aborts.
[[noreturn]] void failed(const Document& doc, const char* what)
{
    std::fprintf(stderr, "the generated document (%zu bytes):\n%s\n", doc.text.size(), doc.text.c_str());
    violated(what);
}

void readWithoutCrash(std::string_view text)
{
    try {
        const tovrik::scenario::ParsedScenario parsed = tovrik::scenario::parseScenario(text, "grammar.toml");
        require(parsed.scenario.has_value() != tovrik::scenario::hasErrors(parsed.messages),
                "the reader gives a scenario together with an error, or neither");
    } catch (...) {
        violated("parseScenario threw");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider choices(data, size);
    const std::size_t cut = choices.ConsumeIntegral<std::uint16_t>();
    const Document doc = Generator(choices).document();

    const auto found = tovrik::scenario::detail::nestingProblem(doc.text);
    if (doc.tooDeepOnLine != 0) {
        if (!found) failed(doc, "the scan let through a document that nests too deep");
        if (found->first != doc.tooDeepOnLine) {
            std::fprintf(stderr, "the scan refused on line %d, the document is too deep first on line %d\n",
                         found->first, doc.tooDeepOnLine);
            failed(doc, "the scan refused on another line");
        }
    } else {
        if (found) {
            std::fprintf(stderr, "line %d: %s\n", found->first, found->second.c_str());
            failed(doc, "the scan refused a document within the bounds");
        }
        const toml::parse_result parsed = toml::parse(doc.text);
        if (!parsed) {
            std::fprintf(stderr, "%s at line %u\n", std::string(parsed.error().description()).c_str(),
                         parsed.error().source().begin.line);
            failed(doc, "a generated document within the bounds does not parse");
        }
        const std::string_view prefix = std::string_view(doc.text).substr(0, cut % (doc.text.size() + 1));
        if (tovrik::scenario::detail::nestingProblem(prefix)) {
            failed(doc, "the scan refused a prefix of a document within the bounds");
        }
        readWithoutCrash(prefix);
    }
    readWithoutCrash(doc.text);
    return 0;
}
