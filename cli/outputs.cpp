#include "outputs.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <functional>

#include <fmt/format.h>

namespace frysetunnel {
namespace {

constexpr int firstComputedStep = 2;

nlohmann::json scenarioJson(const Scenario& scenario)
{
    nlohmann::json out;
    for (const Setting& s : settings()) {
        Scenario& values = const_cast<Scenario&>(scenario);
        if (s.real) out[std::string(s.table)][std::string(s.key)] = *s.real(values);
        else out[std::string(s.table)][std::string(s.key)] = *s.count(values);
    }
    nlohmann::json unntak = nlohmann::json::array();
    for (const SpeedOverride& o : scenario.hastighet.unntak) {
        nlohmann::json entry = {{"hast", o.hast}};
        if (o.vogn) entry["vogn"] = *o.vogn;
        if (o.hylle) entry["hylle"] = *o.hylle;
        unntak.push_back(entry);
    }
    out["hastighet"]["unntak"] = unntak;
    return out;
}

nlohmann::json productJson(const ProductResult& p)
{
    return {{"vogn", p.vogn},
            {"hylle", p.hylle},
            {"hast_m_per_s", p.hast},
            {"airMet_K", p.airMet},
            {"warmestInterior_K", p.warmest},
            {"heatRemoved_J", p.heatRemoved},
            {"frozenSinceStep", p.frozenAt ? nlohmann::json(*p.frozenAt) : nlohmann::json()},
            {"frozenSinceSeconds", p.frozenAt ? nlohmann::json(p.frozenAtSeconds) : nlohmann::json()}};
}

void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
    out.close();
    if (!out) throw OutputError(fmt::format("cannot write {}", file.string()));
}

// One CSV series: a column per trolley and shelf (or one column), one row per computed
// step, each row led by the step index and the simulated seconds.
struct Series {
    std::string file;
    std::function<std::vector<std::string>(const tovrik::modell&)> columns;
    std::function<void(const tovrik::modell&, int steg, std::string& row)> values;
};

std::vector<std::string> perProduct(const tovrik::modell& m, std::string_view what, std::string_view unit)
{
    std::vector<std::string> names;
    for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
            names.push_back(fmt::format("{}_v{}_h{}_{}", what, vogn, hylle, unit));
        }
    }
    return names;
}

void appendPerProduct(const tovrik::modell& m, std::string& row, const std::function<double(int, int)>& value)
{
    for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) row += fmt::format(",{}", value(vogn, hylle));
    }
}

const std::vector<Series>& allSeries()
{
    static const std::vector<Series> series = {
        {"air.csv",
         [](const tovrik::modell& m) {
             std::vector<std::string> names = perProduct(m, "air", "K");
             for (int hylle = 0; m.produkt.antallVogner > 0 && hylle < m.produkt.antallHOY; ++hylle) {
                 names.push_back(fmt::format("exit_h{}_K", hylle));
             }
             return names;
         },
         [](const tovrik::modell& m, int steg, std::string& row) {
             // Positions 0 .. antallVogner: the air met by each trolley, then the exit air;
             // without trolleys there is neither.
             const int positions = m.produkt.antallVogner > 0 ? m.produkt.antallVogner + 1 : 0;
             for (int vogn = 0; vogn < positions; ++vogn) {
                 for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
                     row += fmt::format(",{}", m.tunnel.tunTemp[vogn][hylle][steg]);
                 }
             }
         }},
        {"heatflow.csv", [](const tovrik::modell& m) { return perProduct(m, "heat", "W"); },
         [](const tovrik::modell& m, int steg, std::string& row) {
             appendPerProduct(m, row, [&](int v, int h) { return m.varmestrom.varmeTab[v][h][steg]; });
         }},
        {"heatremoved.csv", [](const tovrik::modell& m) { return perProduct(m, "removed", "J"); },
         [](const tovrik::modell& m, int steg, std::string& row) {
             appendPerProduct(m, row, [&](int v, int h) { return m.varmestrom.varmeTotalPro[v][h][steg]; });
         }},
        {"warmest.csv", [](const tovrik::modell& m) { return perProduct(m, "warmest", "K"); },
         [](const tovrik::modell& m, int steg, std::string& row) {
             appendPerProduct(m, row, [&](int v, int h) { return warmestInterior(m, v, h, steg); });
         }},
        {"coldest.csv", [](const tovrik::modell& m) { return perProduct(m, "coldest", "K"); },
         [](const tovrik::modell& m, int steg, std::string& row) {
             appendPerProduct(m, row, [&](int v, int h) { return coldestInterior(m, v, h, steg); });
         }},
        {"load.csv", [](const tovrik::modell&) { return std::vector<std::string>{"load_W"}; },
         [](const tovrik::modell& m, int steg, std::string& row) { row += fmt::format(",{}", tunnelLoad(m, steg)); }},
    };
    return series;
}

std::string seriesCsv(const tovrik::modell& m, const Series& series)
{
    std::string text = "step,time_s";
    for (const std::string& name : series.columns(m)) text += "," + name;
    text += "\n";
    for (int steg = firstComputedStep; steg <= m.simuleringstid.omganger; ++steg) {
        text += fmt::format("{},{}", steg, m.simuleringstid.total[steg]);
        series.values(m, steg, text);
        text += "\n";
    }
    return text;
}

std::optional<int> parseInt(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

nlohmann::json summaryJson(const Scenario& scenario, std::string_view source, const Summary& summary)
{
    nlohmann::json products = nlohmann::json::array();
    for (const ProductResult& p : summary.products) products.push_back(productJson(p));
    nlohmann::json slowest;
    if (summary.slowest) {
        const ProductResult& p = summary.products[*summary.slowest];
        slowest = {{"vogn", p.vogn}, {"hylle", p.hylle}};
    }
    return {{"source", source},
            {"scenario", scenarioJson(scenario)},
            {"frozen", summary.frozen},
            {"finalStep", summary.finalStep},
            {"simulatedSeconds", summary.seconds},
            {"clock", {{"hours", summary.hours}, {"minutes", summary.minutes}, {"seconds", summary.secs}}},
            {"stopTemperature_K", summary.stopTemperature},
            {"entalpivarme_J", summary.entalpivarme},
            {"warmestAboveStop_K", summary.warmestAboveStop},
            {"products", products},
            {"exitAir_K", summary.exitAir},
            {"slowest", slowest},
            {"load",
             {{"peak_W", summary.peakLoad},
              {"peakStep", summary.peakStep},
              {"peakSeconds", summary.peakSeconds},
              {"mean_W", summary.meanLoad}}}};
}

void writeCsvSeries(const tovrik::modell& m, const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw OutputError(fmt::format("cannot create the directory {}: {}", dir.string(), ec.message()));
    for (const Series& series : allSeries()) writeFile(dir / series.file, seriesCsv(m, series));
}

std::optional<FieldRequest> parseFieldRequest(std::string_view text, std::string& error)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string_view::npos; start = comma + 1) {
        parts.push_back(text.substr(start, comma - start));
    }
    parts.push_back(text.substr(start));
    const auto vogn = parts.size() == 3 ? parseInt(parts[0]) : std::nullopt;
    const auto hylle = parts.size() == 3 ? parseInt(parts[1]) : std::nullopt;
    const auto steg = parts.size() == 3 ? parseInt(parts[2]) : std::nullopt;
    const bool last = parts.size() == 3 && parts[2] == "last";
    if (!vogn || !hylle || (!steg && !last)) {
        error = fmt::format("--field {}: give TROLLEY,SHELF,STEP as three whole numbers, or 'last' as the step",
                            text);
        return std::nullopt;
    }
    return FieldRequest{*vogn, *hylle, steg};
}

std::string checkFieldRequest(const FieldRequest& request, const Scenario& scenario)
{
    const ProduktSettings& p = scenario.produkt;
    if (request.vogn < 0 || request.vogn >= p.antallVogner) {
        return fmt::format("--field: trolley {} does not exist: the scenario has {} trolleys", request.vogn,
                           p.antallVogner);
    }
    if (request.hylle < 0 || request.hylle >= p.antallHOY) {
        return fmt::format("--field: shelf {} does not exist: the scenario has {} shelves", request.hylle,
                           p.antallHOY);
    }
    if (request.steg && (*request.steg < 0 || *request.steg >= tovrik::maksSteg)) {
        return fmt::format("--field: step {} lies outside the step table 0 .. {}", *request.steg,
                           tovrik::maksSteg - 1);
    }
    return {};
}

std::optional<int> fieldStep(const FieldRequest& request, int finalStep)
{
    const int steg = request.steg.value_or(finalStep);
    if (steg > finalStep) return std::nullopt;
    return steg;
}

std::string fieldFileName(const FieldRequest& request, int steg)
{
    return fmt::format("field-v{}-h{}-s{}.csv", request.vogn, request.hylle, steg);
}

void writeField(const tovrik::modell& m, const FieldRequest& request, int steg, const std::filesystem::path& file)
{
    std::string text = "row,column,depth_m,across_m,temperature_K\n";
    const auto& felt = m.temperaturfelt[request.vogn][request.hylle][steg];
    for (int i = 0; i < tovrik::maksRader; ++i) {
        for (int j = 0; j < tovrik::maksKolonner; ++j) {
            text += fmt::format("{},{},{},{},{}\n", i, j, m.nodematriseh[i][j], m.nodematriseb[i][j], felt[i][j]);
        }
    }
    writeFile(file, text);
}

namespace {

std::string checkParent(const std::filesystem::path& path, std::string_view option)
{
    std::error_code ec;
    const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
    if (!std::filesystem::is_directory(parent, ec)) {
        return fmt::format("{} {}: the directory {} does not exist", option, path.string(), parent.string());
    }
    return {};
}

} // namespace

std::string checkOutputFile(const std::string& file, std::string_view option)
{
    if (file == "-") return {};
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) return fmt::format("{} {}: is a directory", option, file);
    return checkParent(file, option);
}

std::string checkOutputDirectory(const std::string& dir, std::string_view option)
{
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return {};
    if (std::filesystem::exists(dir, ec)) return fmt::format("{} {}: exists and is not a directory", option, dir);
    return checkParent(std::filesystem::path(dir).lexically_normal(), option);
}

void writeText(const std::string& file, const std::string& text)
{
    if (file != "-") {
        writeFile(file, text);
        return;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        throw OutputError("cannot write to standard output");
    }
}

} // namespace frysetunnel
