#include "plot.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <plplot.h>

#include "commands.h"
#include "output_file.h"
#include "report.h"

namespace frysetunnel {
namespace {

// Colour map 0: background, ink, grid, then ten trolley colours, taken in turn.
constexpr int background = 0;
constexpr int ink = 1;
constexpr int grid = 2;
constexpr int firstTrolleyColour = 3;
constexpr int trolleyColours = 10;
constexpr std::array<std::array<PLINT, 3>, firstTrolleyColour + trolleyColours> palette = {{
    {255, 255, 255}, {0, 0, 0}, {210, 210, 210},
    {31, 119, 180}, {255, 127, 14}, {44, 160, 44}, {214, 39, 40}, {148, 103, 189},
    {140, 86, 75}, {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207},
}};

// Line styles of PLplot: 1 solid, 2 short dashes, 3 long dashes.
constexpr PLINT solid = 1;
constexpr PLINT dashed = 3;
constexpr PLINT dotted = 2;

// The plotting library's own SVG device writes text as text; its cairo device would
// draw every letter as a path.
const char* deviceOf(PlotFormat format)
{
    return format == PlotFormat::svg ? "svg" : "pngcairo";
}

// A glyph at each trolley's freezing time, drawn as text so that an SVG keeps it.
constexpr const char* frozenMark = "●";

struct Curve {
    std::vector<PLFLT> y;
    PLINT colour;
    PLINT style;
};

struct Range {
    double lo, hi;
};

// Where a panel sits on the page, as fractions of its width and height.
struct Viewport {
    double left, right, bottom, top;
};
constexpr double panelLeft = 0.10;
constexpr double panelRight = 0.66;
constexpr Viewport productPanel{panelLeft, panelRight, 0.63, 0.95};
constexpr Viewport airPanel{panelLeft, panelRight, 0.37, 0.54};
constexpr Viewport loadPanel{panelLeft, panelRight, 0.08, 0.28};
// Character heights as a share of the library's default.
constexpr double textScale = 0.85;
constexpr double markScale = 0.55;

// The curves run over the computed steps.
std::vector<PLFLT> hours(const Series& s)
{
    std::vector<PLFLT> t;
    for (int steg = Series::firstComputedStep; steg <= s.finalStep; ++steg) t.push_back(s.seconds[steg] / 3600.0);
    return t;
}

// One product's values of a per-product series, °C.
std::vector<PLFLT> celsiusOf(const Series& s, const std::vector<double>& values, int vogn, int hylle)
{
    std::vector<PLFLT> y;
    for (int steg = Series::firstComputedStep; steg <= s.finalStep; ++steg) {
        y.push_back(celsius(values[s.at(vogn, hylle, steg)]));
    }
    return y;
}

PLINT trolleyColour(int vogn)
{
    return firstTrolleyColour + vogn % trolleyColours;
}

// Per trolley, one series of its slowest product, °C.
std::vector<Curve> slowestCurves(const RunResults& results, const std::vector<double>& values)
{
    const Series& s = results.series;
    std::vector<Curve> curves;
    for (int vogn = 0; vogn < s.trolleys; ++vogn) {
        curves.push_back({celsiusOf(s, values, vogn, slowestShelf(results.summary, vogn)), trolleyColour(vogn), solid});
    }
    return curves;
}

// The span of the curves' finite values and of `alsoInclude`, with a margin of 5 %, at
// least `minMargin`, so that a spread of a fraction of a kelvin fills its panel.
Range rangeOf(const std::vector<Curve>& curves, std::vector<double> alsoInclude, double minMargin)
{
    for (const Curve& c : curves) alsoInclude.insert(alsoInclude.end(), c.y.begin(), c.y.end());
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : alsoInclude) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) return {-1.0, 1.0};
    const double margin = std::max(0.05 * (hi - lo), minMargin);
    return {lo - margin, hi + margin};
}

void drawCurve(const std::vector<PLFLT>& t, const Curve& c)
{
    plcol0(c.colour);
    pllsty(c.style);
    plwidth(2.0);
    plline(static_cast<PLINT>(t.size()), t.data(), c.y.data());
    pllsty(solid);
}

void drawLevel(double tMax, double y, PLINT colour, PLINT style)
{
    const std::array<PLFLT, 2> x = {0.0, tMax};
    drawCurve({x.begin(), x.end()}, {{y, y}, colour, style});
}

// The panels share the time axis; only the lowest one names it.
enum class TimeLabel { none, shown };

void frame(const Viewport& where, double tMax, const Range& range, const char* yLabel, const char* title,
           TimeLabel timeLabel = TimeLabel::none)
{
    plvpor(where.left, where.right, where.bottom, where.top);
    plwind(0.0, tMax, range.lo, range.hi);
    plcol0(grid);
    pllsty(solid);
    plwidth(0.5);
    plbox("g", 0.0, 0, "g", 0.0, 0);
    plcol0(ink);
    plwidth(1.0);
    plbox("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    if (timeLabel == TimeLabel::shown) plmtex("b", 2.8, 0.5, 0.5, "time (h)");
    plmtex("l", 5.0, 0.5, 0.5, yLabel);
    plmtex("t", 1.0, 0.5, 0.5, title);
}

// The product of trolley `vogn` that froze last, when it froze.
const ProductResult& slowestOf(const Summary& summary, int vogn)
{
    const int hylle = slowestShelf(summary, vogn);
    return *std::find_if(summary.products.begin(), summary.products.end(),
                         [&](const ProductResult& p) { return p.vogn == vogn && p.hylle == hylle; });
}

// A mark on each trolley's curve at the time its slowest product froze.
void markFreezingTimes(const RunResults& results)
{
    const Series& s = results.series;
    for (int vogn = 0; vogn < s.trolleys; ++vogn) {
        const ProductResult& p = slowestOf(results.summary, vogn);
        if (!p.frozenAt) continue;
        const PLFLT t = p.frozenAtSeconds / 3600.0;
        const PLFLT y = celsius(s.warmest[s.at(vogn, p.hylle, *p.frozenAt)]);
        plcol0(trolleyColour(vogn));
        plschr(0.0, markScale);
        plstring(1, &t, &y, frozenMark);
        plschr(0.0, textScale);
    }
}

struct LegendEntry {
    std::string text;
    PLINT colour;
    PLINT style;
    PLINT shows; // PL_LEGEND_LINE, PL_LEGEND_SYMBOL or both
};

// Per trolley its colour, the slowest shelf and when it froze; then what the lines mean.
std::vector<LegendEntry> legendEntries(const RunResults& results)
{
    std::vector<LegendEntry> entries;
    for (int vogn = 0; vogn < results.series.trolleys; ++vogn) {
        const ProductResult& p = slowestOf(results.summary, vogn);
        const std::string when = p.frozenAt ? clockTime(p.frozenAtSeconds) : "not frozen";
        entries.push_back({fmt::format("trolley {}, shelf {}: {}", vogn, p.hylle, when), trolleyColour(vogn), solid,
                           p.frozenAt ? PL_LEGEND_LINE | PL_LEGEND_SYMBOL : PL_LEGEND_LINE});
    }
    entries.push_back({"frozen, h:mm:ss", ink, solid, PL_LEGEND_SYMBOL});
    entries.push_back({"stop temperature", ink, dotted, PL_LEGEND_LINE});
    entries.push_back({"supply air", ink, dashed, PL_LEGEND_LINE});
    return entries;
}

void legend(const std::vector<LegendEntry>& entries)
{
    std::vector<const char*> texts, symbols;
    std::vector<PLINT> options, colours, styles;
    for (const LegendEntry& e : entries) {
        texts.push_back(e.text.c_str());
        symbols.push_back(frozenMark);
        options.push_back(e.shows);
        colours.push_back(e.colour);
        styles.push_back(e.style);
    }
    const std::vector<PLFLT> widths(entries.size(), 2.0), scales(entries.size(), markScale);
    const std::vector<PLINT> numbers(entries.size(), 1);
    const auto n = static_cast<PLINT>(entries.size());
    PLFLT width = 0, height = 0;
    pllegend(&width, &height, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
             PL_POSITION_VIEWPORT | PL_POSITION_OUTSIDE | PL_POSITION_RIGHT, 0.02, 0.0, 0.06,
             background, ink, solid, 0, 0, n, options.data(), 0.8, 0.7, 2.0, 0.0, colours.data(), texts.data(),
             nullptr, nullptr, nullptr, nullptr, colours.data(), styles.data(), widths.data(), colours.data(),
             scales.data(), numbers.data(), symbols.data());
}

// The warmest node of each trolley's slowest product against the stop temperature,
// with the time it froze, and the supply air that freezes them.
void drawProducts(const RunResults& results, const std::vector<PLFLT>& t)
{
    std::vector<Curve> curves = slowestCurves(results, results.series.warmest);
    curves.push_back({celsiusOf(results.series, results.series.airMet, 0, 0), ink, dashed});
    const double stop = celsius(results.summary.stopTemperature);
    frame(productPanel, t.back(), rangeOf(curves, {stop}, 0.5), "temperature (°C)",
          "Warmest node of the slowest product of each trolley");
    for (const Curve& c : curves) drawCurve(t, c);
    drawLevel(t.back(), stop, ink, dotted);
    markFreezingTimes(results);
    legend(legendEntries(results));
}

// Per trolley, how much warmer than the supply air the air is that its slowest
// product meets, K: the heat the products before it gave off.
std::vector<Curve> airWarmingCurves(const RunResults& results)
{
    const Series& s = results.series;
    std::vector<Curve> curves;
    for (int vogn = 0; vogn < s.trolleys; ++vogn) {
        const int hylle = slowestShelf(results.summary, vogn);
        Curve c{{}, trolleyColour(vogn), solid};
        for (int steg = Series::firstComputedStep; steg <= s.finalStep; ++steg) {
            c.y.push_back(s.airMet[s.at(vogn, hylle, steg)] - s.airMet[s.at(0, hylle, steg)]);
        }
        curves.push_back(std::move(c));
    }
    return curves;
}

// The air those products meet, above the supply air and on an axis of its own: it
// warms by a few kelvin along the tunnel, which an axis of the supply air's tens of
// kelvin (the pull-down curve falls by 20 K) would flatten.
void drawAir(const RunResults& results, const std::vector<PLFLT>& t)
{
    const std::vector<Curve> curves = airWarmingCurves(results);
    frame(airPanel, t.back(), rangeOf(curves, {0.0}, 0.05), "above supply air (K)",
          "Air that those products meet, above the supply air");
    for (const Curve& c : curves) drawCurve(t, c);
}

void drawLoad(const Series& s, const std::vector<PLFLT>& t)
{
    Curve load{{}, ink, solid};
    for (int steg = Series::firstComputedStep; steg <= s.finalStep; ++steg) load.y.push_back(s.load[steg] / 1000);
    Range range = rangeOf({load}, {0.0}, 0.5);
    range.lo = 0.0;
    frame(loadPanel, t.back(), range, "load (kW)",
          "Product load of the tunnel (no fans, infiltration, trolleys or defrost)", TimeLabel::shown);
    drawCurve(t, load);
}

// The library ends the program on an error it cannot go on from; the status says
// that an output failed, not that the tunnel did not freeze.
int plottingFailed(const char*)
{
    return exitOutputFailed;
}

void setUp(std::FILE* out, PlotFormat format)
{
    std::array<PLINT, palette.size()> r{}, g{}, b{};
    for (std::size_t k = 0; k < palette.size(); ++k) {
        r[k] = palette[k][0];
        g[k] = palette[k][1];
        b[k] = palette[k][2];
    }
    plsexit(plottingFailed);
    plsdev(deviceOf(format));
    plsfile(out);
    plspage(0.0, 0.0, plotWidth, plotHeight, 0, 0);
    plscmap0(r.data(), g.data(), b.data(), static_cast<PLINT>(palette.size()));
    plinit();
    pladv(0);
    plschr(0.0, textScale);
}

} // namespace

std::optional<PlotFormat> plotFormatOf(const std::string& file)
{
    std::string extension = std::filesystem::path(file).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".svg") return PlotFormat::svg;
    if (extension == ".png") return PlotFormat::png;
    return std::nullopt;
}

bool plotDeviceAvailable(PlotFormat format)
{
    // The library fills arrays of the caller's size and ends the list with a null.
    constexpr int room = 128;
    std::array<const char*, room> menus{}, names{};
    const char** menu = menus.data();
    const char** name = names.data();
    int count = room;
    plgDevs(&menu, &name, &count);
    const std::string_view wanted = deviceOf(format);
    return std::any_of(names.begin(), names.begin() + count, [&](const char* n) { return n && wanted == n; });
}

std::string renderPlot(const RunResults& results, PlotFormat format)
{
    const std::vector<PLFLT> t = hours(results.series);
    // The library draws into a stream in memory, which it closes in plend(); the
    // program then writes the bytes like any other output, and the library never
    // opens a file of its own.
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    if (out == nullptr) throw OutputError("cannot draw the plot: out of memory");
    setUp(out, format);
    if (results.series.trolleys > 0) {
        drawProducts(results, t);
        drawAir(results, t);
    }
    drawLoad(results.series, t);
    plend();
    std::string image(bytes, size);
    std::free(bytes);
    return image;
}

} // namespace frysetunnel
