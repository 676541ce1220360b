#include "sweep.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <xxhash.h>

#include "commands.h"
#include "outputs.h"
#include "run.h"
#include "sweep_pool.h"

namespace frysetunnel {
namespace {

// A sweep of more combinations would run for weeks on one machine: split it instead.
constexpr std::size_t maxCombinations = 1'000'000;
// Combinations whose findings are printed in full, for errors and for warnings each.
constexpr std::size_t maxReported = 10;
// Significant digits of the values inside a range: enough for any setting, and few
// enough that 233.15:253.15:3 gives 243.15 rather than its rounding error.
constexpr int rangeDigits = 12;

std::optional<double> parseNumber(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

template <typename Integer>
std::optional<Integer> parseIntegral(std::string_view text)
{
    Integer value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text)
{
    return parseIntegral<long long>(text);
}

std::optional<std::size_t> parseWhole(std::string_view text)
{
    return parseIntegral<std::size_t>(text);
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

double roundedInRange(double v)
{
    return *parseNumber(fmt::format("{:.{}g}", v, rangeDigits));
}

std::optional<std::vector<double>> rangeValues(std::string_view text, std::string& error)
{
    const std::vector<std::string_view> parts = split(text, ':');
    const std::optional<double> from = parts.size() == 3 ? parseNumber(parts[0]) : std::nullopt;
    const std::optional<double> to = parts.size() == 3 ? parseNumber(parts[1]) : std::nullopt;
    const std::optional<long long> count = parts.size() == 3 ? parseInteger(parts[2]) : std::nullopt;
    if (!from || !to || !count) {
        error = "a range is FROM:TO:COUNT with two numbers and a whole number, as in 233.15:253.15:5";
        return std::nullopt;
    }
    if (*count < 1 || static_cast<unsigned long long>(*count) > maxCombinations) {
        error = fmt::format("COUNT must lie within 1 .. {}, not {}", maxCombinations, *count);
        return std::nullopt;
    }
    if (*count == 1 && *from != *to) {
        error = fmt::format("a range of COUNT 1 is the one value FROM = TO; for {} to {} give a COUNT of at least 2",
                            *from, *to);
        return std::nullopt;
    }
    const auto n = static_cast<std::size_t>(*count);
    std::vector<double> values(n, *from);
    for (std::size_t i = 1; i < n; ++i) {
        const double share = static_cast<double>(i) / static_cast<double>(n - 1);
        values[i] = i + 1 == n ? *to : roundedInRange(*from + (*to - *from) * share);
    }
    return values;
}

std::optional<std::vector<double>> listValues(std::string_view text, std::string& error)
{
    std::vector<double> values;
    for (std::string_view item : split(text, ',')) {
        const std::optional<double> v = parseNumber(item);
        if (!v) {
            error = item.empty() ? "a list of values has an empty item"
                                 : fmt::format("'{}' is not a finite number", item);
            return std::nullopt;
        }
        values.push_back(*v);
    }
    return values;
}

std::string dottedKey(const Setting& s)
{
    return fmt::format("{}.{}", s.table, s.key);
}

std::string formatValue(const Setting& s, double v)
{
    return s.count ? fmt::format("{}", static_cast<int>(v)) : fmt::format("{}", v);
}

bool intRange(double v)
{
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

std::optional<std::vector<Axis>> axesOf(const std::vector<std::string>& vary)
{
    if (vary.empty()) {
        printError("give at least one --vary KEY=FROM:TO:COUNT or --vary KEY=V1,V2,...");
        return std::nullopt;
    }
    std::vector<Axis> axes;
    bool ok = true;
    for (const std::string& text : vary) {
        std::string error;
        const std::optional<Axis> axis = parseVary(text, error);
        if (!axis) {
            printError(error);
            ok = false;
        } else if (std::any_of(axes.begin(), axes.end(), [&](const Axis& a) { return a.setting == axis->setting; })) {
            printError(fmt::format("--vary {}: {} is varied twice; give all its values in one --vary", text,
                                   dottedKey(*axis->setting)));
            ok = false;
        } else {
            axes.push_back(*axis);
        }
    }
    if (!ok) return std::nullopt;
    return axes;
}

std::optional<unsigned> jobsOf(const std::optional<int>& jobs)
{
    if (jobs && *jobs < 1) {
        printError(fmt::format("--jobs {}: give at least 1 job", *jobs));
        return std::nullopt;
    }
    if (jobs) return static_cast<unsigned>(*jobs);
    return static_cast<unsigned>(coreCount());
}

// The scenario file, or the default tunnel; none after the errors have been printed.
std::optional<ParsedScenario> baseScenario(const std::optional<std::string>& file)
{
    if (!file) return ParsedScenario{Scenario{}, {}, {}};
    ParsedScenario parsed = readScenarioFile(*file);
    for (const Message& m : parsed.messages) printLine(describe(m));
    if (!parsed.scenario) return std::nullopt;
    return parsed;
}

// A finding about a varied key is about the sweep's value, not about the file's line.
Message withoutFileForVaried(Message m, const std::vector<Axis>& axes)
{
    const bool varied = std::any_of(axes.begin(), axes.end(), [&](const Axis& a) { return dottedKey(*a.setting) == m.key; });
    if (varied) {
        m.file.clear();
        m.line = 0;
        m.column = 0;
    }
    return m;
}

// Checks every combination like a scenario file before any runs, and prints the
// findings of the first few combinations with errors and with warnings. True when
// every combination can run.
bool checkCombinations(const SweepPlan& plan, const SourceMap& source)
{
    std::size_t withErrors = 0;
    std::size_t withWarnings = 0;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::vector<Message> messages = validate(plan.scenarioOf(i), source);
        if (messages.empty()) continue;
        std::size_t& seen = hasErrors(messages) ? withErrors : withWarnings;
        if (++seen > maxReported) continue;
        for (const Message& m : messages) {
            printLine(fmt::format("frysetunnel: combination {} ({}): {}", i, plan.describeCombination(i),
                                  describe(withoutFileForVaried(m, plan.axes()))));
        }
    }
    if (withWarnings > maxReported) {
        fmt::print(stderr, "frysetunnel: {} more combinations have warnings\n", withWarnings - maxReported);
    }
    if (withErrors > 0) {
        printError(fmt::format("{} of {} combinations cannot run; nothing was run", withErrors, plan.size()));
    }
    return withErrors == 0;
}

// The table, written row by row as the rows come: to standard output, or to the
// temporary file of --out, renamed over it when the sweep has ended.
class TableFile {
  public:
    explicit TableFile(const std::optional<std::string>& file)
    {
        if (file && *file != "-") file_.emplace(*file);
    }

    bool toStandardOutput() const { return !file_; }

    void write(const std::string& text)
    {
        if (file_) file_->write(text);
        else writeStandardOutput(text);
    }

    void commit()
    {
        if (file_) file_->commit();
    }

  private:
    std::optional<OutputFile> file_;
};

// One line on a terminal: combinations done, running and left, and the time left at
// the pace of the combinations done so far.
class SweepProgress {
  public:
    SweepProgress(std::FILE* out, std::size_t total) : out_(out), total_(total) {}
    SweepProgress(const SweepProgress&) = delete;
    SweepProgress& operator=(const SweepProgress&) = delete;
    ~SweepProgress() { clear(); }

    void update(const PoolState& state)
    {
        fmt::print(out_, "\rsweep: {} done, {} running, {} left, {}\x1b[K", state.done, state.running, state.left,
                   timeLeft(state.done));
        std::fflush(out_);
        shown_ = true;
    }

    void clear()
    {
        if (!shown_) return;
        fmt::print(out_, "\r\x1b[K");
        std::fflush(out_);
        shown_ = false;
    }

  private:
    std::string timeLeft(std::size_t done) const
    {
        if (done == 0) return "time left not known yet";
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
        const double seconds = elapsed.count() / static_cast<double>(done) * static_cast<double>(total_ - done);
        return fmt::format("about {} to go", clockTime(static_cast<std::int32_t>(std::ceil(seconds))));
    }

    std::FILE* out_;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool shown_ = false;
};

// Runs the combinations of the shard on `jobs` threads and writes their rows in order.
void runShard(const SweepPlan& plan, const std::vector<std::size_t>& combinations, unsigned jobs, bool quiet,
              TableFile& table)
{
    std::mutex warningsMutex;
    std::vector<WarningCount> warnings;
    const PoolTask task = [&](tovrik::modell& m, std::size_t k) {
        const std::size_t index = combinations[k];
        const RunResults results = runScenario(plan.scenarioOf(index), m);
        {
            const std::lock_guard lock(warningsMutex);
            addWarnings(warnings, results.warnings);
        }
        return sweepRow(index, plan.valuesOf(index), plan.axes(), results.summary);
    };
    std::optional<SweepProgress> progress;
    if (progressWanted(quiet)) progress.emplace(stderr, combinations.size());
    const PoolSink sink = [&](std::size_t, const std::string& row) {
        // A row on the terminal goes on a line of its own, and the progress line after it.
        if (progress && table.toStandardOutput()) progress->clear();
        table.write(row);
    };
    PoolWatcher watcher;
    if (progress) watcher = [&](const PoolState& state) { progress->update(state); };
    runInOrder(combinations.size(), jobs, task, sink, watcher);
    if (progress) progress->clear();
    printModelWarnings(warnings);
}

} // namespace

std::optional<Axis> parseVary(std::string_view text, std::string& error)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        error = fmt::format("--vary {}: give KEY=FROM:TO:COUNT or KEY=V1,V2,...", text);
        return std::nullopt;
    }
    std::string_view key = text.substr(0, equals);
    if (key == "hastighet") key = "hastighet.alle";
    const Setting* setting = findSetting(key);
    if (setting == nullptr) {
        error = fmt::format("--vary {}: unknown key '{}'; did you mean '{}'?", text, key, nearestSetting(key));
        return std::nullopt;
    }
    const std::string_view values = text.substr(equals + 1);
    std::string why;
    std::optional<std::vector<double>> parsed =
        values.find(':') != std::string_view::npos ? rangeValues(values, why) : listValues(values, why);
    if (parsed && setting->count) {
        const auto fraction = std::find_if(parsed->begin(), parsed->end(), [](double v) { return v != std::trunc(v); });
        const auto outside = std::find_if(parsed->begin(), parsed->end(), [](double v) { return !intRange(v); });
        if (fraction != parsed->end()) {
            why = fmt::format("{} takes whole numbers, and {} is not one", key, *fraction);
            parsed.reset();
        } else if (outside != parsed->end()) {
            why = fmt::format("{} is out of range: {} takes whole numbers from {} to {}", *outside, key,
                              std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            parsed.reset();
        }
    }
    if (!parsed) {
        error = fmt::format("--vary {}: {}", text, why);
        return std::nullopt;
    }
    return Axis{setting, std::move(*parsed)};
}

std::optional<Shard> parseShard(std::string_view text, std::string& error)
{
    const std::vector<std::string_view> parts = split(text, '/');
    const std::optional<std::size_t> k = parts.size() == 2 ? parseWhole(parts[0]) : std::nullopt;
    const std::optional<std::size_t> n = parts.size() == 2 ? parseWhole(parts[1]) : std::nullopt;
    if (!k || !n) {
        error = fmt::format("--shard {}: give K/N, two whole numbers with 1 <= K <= N, as in 2/8", text);
    } else if (*n < 1) {
        error = fmt::format("--shard {}: N must be at least 1", text);
    } else if (*k < 1 || *k > *n) {
        error = fmt::format("--shard {}: K must lie within 1 .. {}, not {}", text, *n, *k);
    } else {
        return Shard{*k, *n};
    }
    return std::nullopt;
}

SweepPlan::SweepPlan(Scenario base, std::vector<Axis> axes) : base_(std::move(base)), axes_(std::move(axes))
{
    // Saturates, so that a product beyond any size reads as too large.
    for (const Axis& a : axes_) {
        const std::size_t n = a.values.size();
        size_ = n != 0 && size_ > std::numeric_limits<std::size_t>::max() / n ? std::numeric_limits<std::size_t>::max()
                                                                               : size_ * n;
    }
}

std::vector<double> SweepPlan::valuesOf(std::size_t index) const
{
    std::vector<double> values(axes_.size());
    for (std::size_t a = axes_.size(); a-- > 0;) {
        const std::size_t n = axes_[a].values.size();
        values[a] = axes_[a].values[index % n];
        index /= n;
    }
    return values;
}

Scenario SweepPlan::scenarioOf(std::size_t index) const
{
    Scenario scenario = base_;
    const std::vector<double> values = valuesOf(index);
    for (std::size_t a = 0; a < axes_.size(); ++a) {
        const Setting& s = *axes_[a].setting;
        if (s.real) *s.real(scenario) = values[a];
        else *s.count(scenario) = static_cast<int>(values[a]);
    }
    return scenario;
}

std::string SweepPlan::describeCombination(std::size_t index) const
{
    const std::vector<double> values = valuesOf(index);
    std::string text;
    for (std::size_t a = 0; a < axes_.size(); ++a) {
        const Setting& s = *axes_[a].setting;
        if (a > 0) text += ", ";
        text += fmt::format("{} = {}", dottedKey(s), formatValue(s, values[a]));
        if (!s.unit.empty()) text += fmt::format(" {}", s.unit);
    }
    return text;
}

std::string SweepPlan::fingerprint() const
{
    nlohmann::json base = scenarioJson(base_);
    for (const Axis& a : axes_) base[std::string(a.setting->table)].erase(std::string(a.setting->key));
    std::string text = base.dump() + "\n";
    for (const Axis& a : axes_) {
        text += fmt::format("{}={}\n", dottedKey(*a.setting), fmt::join(a.values, ","));
    }
    text += fmt::format("combinations {}\n", size_);
    return fmt::format("{:016x}", XXH3_64bits(text.data(), text.size()));
}

std::vector<std::size_t> shardCombinations(std::size_t total, const Shard& shard)
{
    std::vector<std::size_t> combinations;
    // Stops before a step of N past the end, which could wrap around for a huge N.
    for (std::size_t i = shard.k - 1; i < total; i += shard.n) {
        combinations.push_back(i);
        if (total - i <= shard.n) break;
    }
    return combinations;
}

std::string combinationsLine(const SweepIdentity& sweep)
{
    return fmt::format("# combinations: {}, sweep {}\n", sweep.total, sweep.fingerprint);
}

std::optional<SweepIdentity> readCombinationsLine(std::string_view line)
{
    constexpr std::string_view lead = "# combinations: ";
    constexpr std::string_view between = ", sweep ";
    constexpr std::size_t digits = 16;
    if (!line.starts_with(lead)) return std::nullopt;
    line.remove_prefix(lead.size());
    const std::size_t comma = line.find(between);
    if (comma == std::string_view::npos) return std::nullopt;
    const std::optional<std::size_t> total = parseWhole(line.substr(0, comma));
    const std::string_view fingerprint = line.substr(comma + between.size());
    const bool hex = fingerprint.size() == digits &&
                     fingerprint.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    if (!total || !hex) return std::nullopt;
    return SweepIdentity{*total, std::string(fingerprint)};
}

std::string sweepHeader(const std::vector<Axis>& axes)
{
    std::string header = "combination";
    for (const Axis& a : axes) {
        header += fmt::format(",{}", dottedKey(*a.setting));
        if (!a.setting->unit.empty()) header += fmt::format("_{}", a.setting->unit);
    }
    header += ",final_step,freezing_time_s,freezing_time_hms,frozen,broke_down,peak_load_kW,mean_load_kW,"
              "air_met_warmest_K,air_met_warmest_at_s,exit_air_warmest_K,exit_air_warmest_at_s,"
              "slowest_trolley,slowest_shelf\n";
    return header;
}

namespace {

// ",K,seconds" of the warmest air over the run, or two empty fields without it.
std::string airPeakFields(const std::optional<AirPeak>& peak)
{
    return peak ? fmt::format(",{},{}", peak->temperature, peak->seconds) : ",,";
}

} // namespace

std::string sweepRow(std::size_t index, const std::vector<double>& values, const std::vector<Axis>& axes,
                     const Summary& summary)
{
    std::string row = fmt::format("{}", index);
    for (std::size_t a = 0; a < axes.size(); ++a) row += fmt::format(",{}", formatValue(*axes[a].setting, values[a]));
    row += fmt::format(",{},{},{},{},{},{},{}", summary.finalStep, summary.seconds, clockTime(summary.seconds),
                       summary.frozen ? "yes" : "no", summary.breakdown ? "yes" : "no", summary.peakLoad / 1000,
                       summary.meanLoad / 1000);
    row += airPeakFields(summary.warmestAirMet) + airPeakFields(summary.warmestExitAir);
    if (summary.slowest) {
        const ProductResult& p = summary.products[*summary.slowest];
        row += fmt::format(",{},{}", p.vogn, p.hylle);
    } else {
        row += ",,";
    }
    return row + "\n";
}

int sweepCommand(const SweepOptions& options)
{
    const std::optional<std::vector<Axis>> axes = axesOf(options.vary);
    std::string shardError;
    const std::optional<Shard> shard = options.shard ? parseShard(*options.shard, shardError) : Shard{};
    if (!shard) printError(shardError);
    const std::optional<unsigned> jobs = jobsOf(options.jobs);
    std::vector<std::string> outProblems;
    if (options.out) {
        std::vector<std::string> inputs;
        if (options.scenarioFile) inputs.push_back(*options.scenarioFile);
        outProblems = plannedFileProblems({{"--out", *options.out}}, inputs);
    }
    for (const std::string& p : outProblems) printError(p);
    if (!axes || !shard || !jobs || !outProblems.empty()) return exitBadInput;

    const std::optional<ParsedScenario> base = baseScenario(options.scenarioFile);
    if (!base) return exitBadInput;
    const SweepPlan plan(*base->scenario, *axes);
    if (plan.size() > maxCombinations) {
        printError(fmt::format("the sweep has more than {} combinations; split it into smaller sweeps",
                               maxCombinations));
        return exitBadInput;
    }
    if (!checkCombinations(plan, base->source)) return exitBadInput;

    try {
        TableFile table(options.out);
        table.write(combinationsLine({plan.size(), plan.fingerprint()}) + sweepHeader(plan.axes()));
        runShard(plan, shardCombinations(plan.size(), *shard), *jobs, options.quiet, table);
        table.commit();
    } catch (const OutputError& e) {
        printError(e.what());
        return exitOutputFailed;
    }
    return 0;
}

} // namespace frysetunnel
