#include "scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

// Parse errors come back as a value, so that no exception leaves the reader.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

namespace frysetunnel {
namespace {

using Rule = Setting::Rule;
using Setter = Setting::Setter;

constexpr std::string_view tables[] = {"tunnel", "produkt", "motstand", "hastighet"};
constexpr std::string_view overrideArray = "unntak";
constexpr std::string_view overrideKeys[] = {"vogn", "hylle", "hast"};
constexpr int maksAntall = 10; // trolleys and shelves the model's tables hold

const std::vector<Setting> allSettings = {
    {"tunnel", "bredde", Setter::frys, "A", "m", "tunnel width", Rule::positive,
     [](Scenario& s) { return &s.tunnel.bredde; }},
    {"tunnel", "hoyde", Setter::frys, "B", "m", "tunnel height", Rule::positive,
     [](Scenario& s) { return &s.tunnel.hoyde; }},
    {"tunnel", "temp", Setter::frys, "D", "K", "supply air temperature", Rule::temperature,
     [](Scenario& s) { return &s.tunnel.temp; }},
    {"tunnel", "type", Setter::frys, "C", "",
     "supply air mode: 0 = constant temp, 1 = built-in pull-down curve, never colder than temp",
     Rule::supplyMode, nullptr, [](Scenario& s) { return &s.tunnel.type; }},
    {"tunnel", "luftRHO", Setter::frys, "E", "kg/m³", "air density", Rule::positive,
     [](Scenario& s) { return &s.tunnel.luftRHO; }},
    {"tunnel", "luftCP", Setter::frys, "F", "J/(kg·K)", "air specific heat", Rule::positive,
     [](Scenario& s) { return &s.tunnel.luftCP; }},
    {"produkt", "Bredde", Setter::frys, "H", "m", "product width", Rule::positive,
     [](Scenario& s) { return &s.produkt.Bredde; }},
    {"produkt", "Hoyde", Setter::frys, "I", "m", "product height", Rule::positive,
     [](Scenario& s) { return &s.produkt.Hoyde; }},
    {"produkt", "Lengde", Setter::frys, "J", "m", "product length along the air flow",
     Rule::positive, [](Scenario& s) { return &s.produkt.Lengde; }},
    {"produkt", "Tetthet", Setter::frys, "K", "kg/m³", "product density", Rule::positive,
     [](Scenario& s) { return &s.produkt.Tetthet; }},
    {"produkt", "starttemp", Setter::frys, "L", "K", "product start temperature",
     Rule::temperature, [](Scenario& s) { return &s.produkt.starttemp; }},
    {"produkt", "sluttemp", Setter::frys, "M", "K", "required end temperature",
     Rule::temperature, [](Scenario& s) { return &s.produkt.sluttemp; }},
    {"produkt", "antallPro", Setter::frysINT, "N", "",
     "number of products side by side in the tunnel cross-section", Rule::atLeastOne, nullptr,
     [](Scenario& s) { return &s.produkt.antallPro; }},
    {"produkt", "antallVogner", Setter::frysINT, "G", "", "number of trolleys", Rule::count,
     nullptr, [](Scenario& s) { return &s.produkt.antallVogner; }},
    {"produkt", "antallHOY", Setter::frysINT, "O", "", "number of shelves per trolley",
     Rule::count, nullptr, [](Scenario& s) { return &s.produkt.antallHOY; }},
    {"motstand", "over", Setter::frys, "P", "m²·K/W", "top-face resistance", Rule::nonNegative,
     [](Scenario& s) { return &s.motstand.over; }},
    {"motstand", "siden", Setter::frys, "Q", "m²·K/W", "side-face resistance",
     Rule::nonNegative, [](Scenario& s) { return &s.motstand.siden; }},
    {"motstand", "under", Setter::frys, "R", "m²·K/W", "bottom-face resistance",
     Rule::nonNegative, [](Scenario& s) { return &s.motstand.under; }},
    {"hastighet", "alle", Setter::frysHASTIGHET, "C", "m/s", "air speed at every trolley and shelf",
     Rule::positive, [](Scenario& s) { return &s.hastighet.alle; }},
};

std::string dotted(std::string_view table, std::string_view key)
{
    return fmt::format("{}.{}", table, key);
}

std::string overrideKey(std::size_t index, std::string_view key)
{
    return fmt::format("hastighet.{}[{}].{}", overrideArray, index, key);
}

double realValue(const Setting& setting, const Scenario& scenario)
{
    return *setting.real(const_cast<Scenario&>(scenario));
}

int countValue(const Setting& setting, const Scenario& scenario)
{
    return *setting.count(const_cast<Scenario&>(scenario));
}

// Edit distance between two names, ignoring case: a key typed in the wrong case
// is one step from its right spelling.
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = row[j];
            row[j] = next;
        }
    }
    return row[b.size()];
}

template <typename Names>
std::string nearest(std::string_view name, const Names& candidates)
{
    std::string best;
    std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
    for (std::string_view candidate : candidates) {
        const std::size_t d = editDistance(name, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

std::vector<std::string_view> keysOf(std::string_view table)
{
    std::vector<std::string_view> keys;
    for (const Setting& s : allSettings) {
        if (s.table == table) keys.push_back(s.key);
    }
    if (table == "hastighet") keys.push_back(overrideArray);
    return keys;
}

std::string_view typeName(toml::node_type type)
{
    switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
    }
}

// Reads one TOML document into a scenario, collecting a message for every key that
// is unknown or has a value of the wrong type.
class Reader {
  public:
    explicit Reader(std::string_view fileName) { result_.source.file = fileName; }

    ParsedScenario read(std::string_view text)
    {
        toml::parse_result parsed = toml::parse(text, result_.source.file);
        if (!parsed) {
            const toml::parse_error& e = parsed.error();
            add(e.source(), "", fmt::format("the TOML does not parse: {}", e.description()));
            return std::move(result_);
        }
        readTop(parsed.table());
        // The tables come back ordered by key; the messages follow the file.
        std::stable_sort(result_.messages.begin(), result_.messages.end(), [](const Message& a, const Message& b) {
            return std::pair(a.line, a.column) < std::pair(b.line, b.column);
        });
        if (!hasErrors(result_.messages)) result_.scenario = scenario_;
        return std::move(result_);
    }

  private:
    void add(const toml::source_region& where, std::string key, std::string text)
    {
        result_.messages.push_back({Message::Severity::error, result_.source.file,
                                    static_cast<int>(where.begin.line),
                                    static_cast<int>(where.begin.column), std::move(key),
                                    std::move(text)});
    }

    void record(const std::string& key, const toml::node& value)
    {
        result_.source.lines[key] = static_cast<int>(value.source().begin.line);
    }

    void readTop(toml::table& top)
    {
        for (auto&& [key, node] : top) {
            const std::string_view name = key.str();
            if (std::find(std::begin(tables), std::end(tables), name) == std::end(tables)) {
                unknownTop(key);
            } else if (toml::table* table = node.as_table()) {
                readTable(name, *table);
            } else {
                add(node.source(), std::string(name),
                    fmt::format("must be a table [{}], not {}", name, typeName(node.type())));
            }
        }
    }

    // A top-level name that is no table: a key of some table written outside it, or a
    // misspelt table.
    void unknownTop(const toml::key& key)
    {
        const std::string_view name = key.str();
        for (const Setting& s : allSettings) {
            if (s.key == name) {
                add(key.source(), std::string(name),
                    fmt::format("unknown table or key; did you mean '{}' in table [{}]?", name, s.table));
                return;
            }
        }
        add(key.source(), std::string(name),
            fmt::format("unknown table; did you mean [{}]?", nearest(name, tables)));
    }

    void readTable(std::string_view table, toml::table& entries)
    {
        for (auto&& [key, node] : entries) {
            const std::string_view name = key.str();
            const std::string full = dotted(table, name);
            if (table == "hastighet" && name == overrideArray) {
                readOverrides(node);
            } else if (const Setting* setting = findSetting(full)) {
                readSetting(*setting, full, node);
            } else {
                add(key.source(), full,
                    fmt::format("unknown key in table [{}]; did you mean '{}'?", table,
                                nearest(name, keysOf(table))));
            }
        }
    }

    void readSetting(const Setting& setting, const std::string& key, const toml::node& node)
    {
        record(key, node);
        if (setting.real) {
            if (const std::optional<double> v = number(key, node, setting.unit)) *setting.real(scenario_) = *v;
        } else if (const std::optional<int> v = whole(key, node)) {
            *setting.count(scenario_) = *v;
        }
    }

    // A double setting takes a floating-point number or an integer.
    std::optional<double> number(const std::string& key, const toml::node& node, std::string_view unit)
    {
        if (const auto* f = node.as_floating_point()) return f->get();
        if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
        add(node.source(), key,
            fmt::format("must be a number{}, not {}", unit.empty() ? "" : fmt::format(" in {}", unit),
                        typeName(node.type())));
        return std::nullopt;
    }

    std::optional<int> whole(const std::string& key, const toml::node& node)
    {
        const auto* i = node.as_integer();
        if (i == nullptr) {
            add(node.source(), key, fmt::format("must be a whole number, not {}", typeName(node.type())));
            return std::nullopt;
        }
        const std::int64_t v = i->get();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            add(node.source(), key, fmt::format("{} is out of range", v));
            return std::nullopt;
        }
        return static_cast<int>(v);
    }

    void readOverrides(toml::node& node)
    {
        const std::string key = dotted("hastighet", overrideArray);
        toml::array* entries = node.as_array();
        if (entries == nullptr) {
            add(node.source(), key,
                fmt::format("must be an array of tables [[hastighet.{}]], not {}", overrideArray,
                            typeName(node.type())));
            return;
        }
        for (std::size_t n = 0; n < entries->size(); ++n) {
            toml::node& entry = (*entries)[n];
            if (toml::table* table = entry.as_table()) {
                scenario_.hastighet.unntak.push_back(readOverride(n, *table));
            } else {
                add(entry.source(), fmt::format("{}[{}]", key, n),
                    fmt::format("must be a table with vogn, hylle and hast, not {}", typeName(entry.type())));
            }
        }
    }

    SpeedOverride readOverride(std::size_t n, toml::table& entry)
    {
        SpeedOverride o;
        bool haveSpeed = false;
        for (auto&& [key, node] : entry) {
            const std::string_view name = key.str();
            const std::string full = overrideKey(n, name);
            if (name == "hast") {
                record(full, node);
                if (const std::optional<double> v = number(full, node, "m/s")) o.hast = *v;
                haveSpeed = true;
            } else if (name == "vogn" || name == "hylle") {
                record(full, node);
                if (const std::optional<int> v = whole(full, node)) (name == "vogn" ? o.vogn : o.hylle) = *v;
            } else {
                add(key.source(), full,
                    fmt::format("unknown key; did you mean '{}'?", nearest(name, overrideKeys)));
            }
        }
        if (!haveSpeed) add(entry.source(), overrideKey(n, "hast"), "is missing: give the air speed in m/s");
        return o;
    }

    Scenario scenario_;
    ParsedScenario result_;
};

// Collects the findings of validate() with the line of each key, where known.
class Findings {
  public:
    explicit Findings(const SourceMap& source) : source_(source) {}

    // The first of `keys` that the file gives, so that a finding about several keys
    // points at a line; the first key when the file gives none.
    std::string firstGiven(std::initializer_list<const char*> keys) const
    {
        for (const char* key : keys) {
            if (source_.lines.count(key) != 0) return key;
        }
        return *keys.begin();
    }

    void error(const std::string& key, std::string text) { add(Message::Severity::error, key, std::move(text)); }
    void warning(const std::string& key, std::string text) { add(Message::Severity::warning, key, std::move(text)); }
    std::vector<Message> take() { return std::move(messages_); }

  private:
    void add(Message::Severity severity, const std::string& key, std::string text)
    {
        const auto line = source_.lines.find(key);
        messages_.push_back({severity, source_.file, line != source_.lines.end() ? line->second : 0, 0, key,
                             std::move(text)});
    }

    const SourceMap& source_;
    std::vector<Message> messages_;
};

std::string withUnit(double value, std::string_view unit)
{
    return unit.empty() ? fmt::format("{}", value) : fmt::format("{} {}", value, unit);
}

void checkReal(const Setting& s, double v, Findings& findings)
{
    const std::string key = dotted(s.table, s.key);
    if (!std::isfinite(v)) {
        findings.error(key, fmt::format("the {} is {}, not a finite number", s.meaning, v));
    } else if (s.rule == Rule::positive && !(v > 0)) {
        findings.error(key, fmt::format("the {} must be positive, not {}", s.meaning, withUnit(v, s.unit)));
    } else if (s.rule == Rule::nonNegative && v < 0) {
        findings.error(key, fmt::format("the {} must not be negative, not {}", s.meaning, withUnit(v, s.unit)));
    } else if (s.rule == Rule::temperature && !(v > 0)) {
        findings.error(key, fmt::format("the {} must lie above 0 K, not {}", s.meaning, withUnit(v, s.unit)));
    }
}

void checkCount(const Setting& s, int v, Findings& findings)
{
    const std::string key = dotted(s.table, s.key);
    if (s.rule == Rule::count && (v < 0 || v > maksAntall)) {
        findings.error(key, fmt::format("the {} must lie within 0 .. {}, not {}", s.meaning, maksAntall, v));
    } else if (s.rule == Rule::atLeastOne && v < 1) {
        findings.error(key, fmt::format("the {} must be at least 1, not {}", s.meaning, v));
    } else if (s.rule == Rule::supplyMode && v != 0 && v != 1) {
        findings.error(key, fmt::format("must be 0 (constant supply air) or 1 (pull-down curve), not {}", v));
    }
}

bool finitePositive(double v)
{
    return std::isfinite(v) && v > 0;
}

// The products side by side must leave part of the tunnel cross-section for the air.
void checkFreeFlowArea(const Scenario& s, Findings& findings)
{
    const TunnelSettings& t = s.tunnel;
    const ProduktSettings& p = s.produkt;
    if (!finitePositive(t.bredde) || !finitePositive(t.hoyde) || !finitePositive(p.Bredde) ||
        !finitePositive(p.Hoyde) || p.antallPro < 1) {
        return;
    }
    const double tunnelArea = t.bredde * t.hoyde;
    const double productArea = p.antallPro * p.Bredde * p.Hoyde;
    if (productArea >= tunnelArea) {
        const std::string key = findings.firstGiven(
            {"produkt.antallPro", "produkt.Bredde", "produkt.Hoyde", "tunnel.bredde", "tunnel.hoyde"});
        findings.error(key, fmt::format("{} products of {} m × {} m take {:.4g} m² of the {:.4g} m² tunnel "
                                        "cross-section: "
                                   "no free flow area is left for the air",
                                        p.antallPro, p.Bredde, p.Hoyde, productArea, tunnelArea));
    }
}

void checkIndex(const std::optional<int>& index, int count, std::string_view what, const std::string& key,
                Findings& findings)
{
    if (index && (*index < 0 || *index >= count)) {
        findings.error(key, fmt::format("{} {} does not exist: the scenario has {} {}s{}", what, *index, count,
                                        what, count > 0 ? fmt::format(" (0 .. {})", count - 1) : ""));
    }
}

void checkOverrides(const Scenario& s, Findings& findings)
{
    const std::vector<SpeedOverride>& unntak = s.hastighet.unntak;
    for (std::size_t n = 0; n < unntak.size(); ++n) {
        const SpeedOverride& o = unntak[n];
        const std::string key = overrideKey(n, "hast");
        if (!std::isfinite(o.hast)) {
            findings.error(key, fmt::format("the air speed is {}, not a finite number", o.hast));
        } else if (!(o.hast > 0)) {
            findings.error(key, fmt::format("the air speed must be positive, not {} m/s: without air flow the "
                                            "air after a product would be infinitely warm",
                                            o.hast));
        }
        checkIndex(o.vogn, s.produkt.antallVogner, "trolley", overrideKey(n, "vogn"), findings);
        checkIndex(o.hylle, s.produkt.antallHOY, "shelf", overrideKey(n, "hylle"), findings);
    }
}

void checkSupplyColderThanEnd(const Scenario& s, Findings& findings)
{
    const double air = s.tunnel.temp;
    const double end = s.produkt.sluttemp;
    if (std::isfinite(air) && std::isfinite(end) && air >= end) {
        findings.warning("tunnel.temp",
                         fmt::format("the supply air ({} K) is not colder than the end temperature ({} K): the "
                                     "run goes on until every node is within 0.1 K of the supply air, which it "
                                     "may never reach",
                                     air, end));
    }
}

// A double written so that TOML reads it back as the same floating-point number.
std::string tomlNumber(double v)
{
    std::string text = fmt::format("{}", v);
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

std::string settingValue(const Setting& s, const Scenario& scenario)
{
    return s.real ? tomlNumber(realValue(s, scenario)) : fmt::format("{}", countValue(s, scenario));
}

std::string settingComment(const Setting& s, const Scenario& scenario)
{
    std::string comment(s.meaning);
    if (!s.unit.empty()) comment += fmt::format(", {}", s.unit);
    if (s.unit == "K") comment += fmt::format(" ({:.2f} °C)", realValue(s, scenario) - 273.15);
    if (s.rule == Rule::count) comment += fmt::format(", 0 .. {}", maksAntall);
    return comment;
}

void writeOverride(std::string& out, const SpeedOverride& o)
{
    out += fmt::format("\n[[hastighet.{}]]\n", overrideArray);
    if (o.vogn) out += fmt::format("vogn = {}\n", *o.vogn);
    if (o.hylle) out += fmt::format("hylle = {}\n", *o.hylle);
    out += fmt::format("hast = {}\n", tomlNumber(o.hast));
}

constexpr std::string_view overrideHelp =
    "# Air speed of single trolleys and shelves, applied in this order after 'alle'.\n"
    "# Leave out vogn for every trolley, hylle for every shelf. Trolley 0 meets the\n"
    "# supply air; shelves count from 0.\n";

} // namespace

std::string describe(const Message& message)
{
    std::string out;
    if (!message.file.empty()) {
        out += message.file;
        if (message.line > 0) out += fmt::format(":{}", message.line);
        if (message.line > 0 && message.column > 0) out += fmt::format(":{}", message.column);
        out += ": ";
    }
    out += message.severity == Message::Severity::error ? "error: " : "warning: ";
    if (!message.key.empty()) out += fmt::format("{}: ", message.key);
    out += message.text;
    return out;
}

bool hasErrors(const std::vector<Message>& messages)
{
    return std::any_of(messages.begin(), messages.end(),
                       [](const Message& m) { return m.severity == Message::Severity::error; });
}

ParsedScenario parseScenario(std::string_view text, std::string_view fileName)
{
    try {
        return Reader(fileName).read(text);
    } catch (const std::exception& e) {
        ParsedScenario failed;
        failed.source.file = fileName;
        failed.messages.push_back({Message::Severity::error, std::string(fileName), 0, 0, "",
                                   fmt::format("the scenario cannot be read: {}", e.what())});
        return failed;
    }
}

ParsedScenario readScenarioFile(const std::string& path)
{
    std::error_code ignored;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ignored)) in.open(path, std::ios::binary);
    std::ostringstream text;
    if (in.is_open()) text << in.rdbuf();
    if (!in.is_open() || in.bad()) {
        ParsedScenario failed;
        failed.source.file = path;
        failed.messages.push_back({Message::Severity::error, path, 0, 0, "",
                                   "cannot read the file: it does not exist, is a directory or is not readable"});
        return failed;
    }
    return parseScenario(text.str(), path);
}

std::vector<Message> validate(const Scenario& scenario, const SourceMap& source)
{
    Findings findings(source);
    for (const Setting& s : allSettings) {
        if (s.real) checkReal(s, realValue(s, scenario), findings);
        else checkCount(s, countValue(s, scenario), findings);
    }
    checkFreeFlowArea(scenario, findings);
    checkOverrides(scenario, findings);
    checkSupplyColderThanEnd(scenario, findings);
    return findings.take();
}

double speedAt(const Scenario& scenario, int vogn, int hylle)
{
    double speed = scenario.hastighet.alle;
    for (const SpeedOverride& o : scenario.hastighet.unntak) {
        if ((!o.vogn || *o.vogn == vogn) && (!o.hylle || *o.hylle == hylle)) speed = o.hast;
    }
    return speed;
}

void applyTo(const Scenario& scenario, tovrik::modell& m)
{
    std::int32_t feil = 0;
    const auto check = [&feil](const Setting* s) {
        if (feil != 0) {
            throw std::logic_error(fmt::format("the model refused {} (status {}): the scenario was not validated",
                                               s ? dotted(s->table, s->key) : "an air speed", feil));
        }
    };
    for (const Setting& s : allSettings) {
        if (s.setter == Setter::frys) {
            m.frys(s.id, s.real ? realValue(s, scenario) : countValue(s, scenario), &feil);
        } else if (s.setter == Setter::frysINT) {
            m.frysINT(s.id, countValue(s, scenario), &feil);
        }
        check(&s);
    }
    // Every slot, so that no speed of an earlier scenario stays in the model.
    for (int vogn = 0; vogn < tovrik::maksVogner; ++vogn) {
        for (int hylle = 0; hylle < tovrik::maksHyller; ++hylle) {
            m.frysHASTIGHET("C", vogn, hylle, speedAt(scenario, vogn, hylle), &feil);
            check(nullptr);
        }
    }
}

std::string toToml(const Scenario& scenario)
{
    std::string out =
        "# frysetunnel scenario. Units: metres, kilograms, seconds, temperatures in kelvin.\n"
        "# A key left out takes the value of the built-in default tunnel.\n";
    std::string_view table;
    for (const Setting& s : allSettings) {
        if (s.table != table) {
            table = s.table;
            out += fmt::format("\n[{}]\n", table);
        }
        out += fmt::format("{:<24}# {}\n", fmt::format("{} = {}", s.key, settingValue(s, scenario)),
                           settingComment(s, scenario));
    }
    out += "\n";
    out += overrideHelp;
    if (scenario.hastighet.unntak.empty()) {
        out += fmt::format("# [[hastighet.{}]]\n# vogn = 0\n# hylle = 7\n# hast = 3.0\n", overrideArray);
    }
    for (const SpeedOverride& o : scenario.hastighet.unntak) writeOverride(out, o);
    return out;
}

const std::vector<Setting>& settings()
{
    return allSettings;
}

const Setting* findSetting(std::string_view dottedKey)
{
    for (const Setting& s : allSettings) {
        if (dottedKey.size() == s.table.size() + 1 + s.key.size() && dottedKey.starts_with(s.table) &&
            dottedKey[s.table.size()] == '.' && dottedKey.ends_with(s.key)) {
            return &s;
        }
    }
    return nullptr;
}

std::string nearestSetting(std::string_view name)
{
    std::vector<std::string> keys;
    for (const Setting& s : allSettings) {
        if (s.key == name) return dotted(s.table, s.key);
        keys.push_back(dotted(s.table, s.key));
    }
    return nearest(name, keys);
}

} // namespace frysetunnel
