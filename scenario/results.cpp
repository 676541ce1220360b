#include "results.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "frystermo.h"
#include "model_link.h"
#include "stability.h"

namespace tovrik::scenario {
namespace {

constexpr int firstComputedStep = Series::firstComputedStep;

static_assert(Fields::rows == tovrik::maksRader && Fields::columns == tovrik::maksKolonner);
static_assert(static_cast<int>(SurfaceChoice::fixed25) == static_cast<int>(tovrik::Varmeovergang::fast25) &&
              static_cast<int>(SurfaceChoice::fixedValue) == static_cast<int>(tovrik::Varmeovergang::fastVerdi) &&
              static_cast<int>(SurfaceChoice::correlation) == static_cast<int>(tovrik::Varmeovergang::korrelasjon));

template <typename Pick>
double overInterior(const tovrik::modell& m, int vogn, int hylle, int steg, double start, Pick pick)
{
    const auto& felt = m.temperaturfelt[vogn][hylle][steg];
    double value = start;
    for (int i = 1; i < tovrik::maksRader - 1; ++i) {
        for (int j = 1; j < tovrik::maksKolonner - 1; ++j) value = pick(value, felt[i][j]);
    }
    return value;
}

double warmestInterior(const tovrik::modell& m, int vogn, int hylle, int steg)
{
    return overInterior(m, vogn, hylle, steg, -std::numeric_limits<double>::infinity(),
                        [](double a, double b) { return std::max(a, b); });
}

double coldestInterior(const tovrik::modell& m, int vogn, int hylle, int steg)
{
    return overInterior(m, vogn, hylle, steg, std::numeric_limits<double>::infinity(),
                        [](double a, double b) { return std::min(a, b); });
}

// The products of the tunnel that one simulated product stands for (see Plant).
double productsPerShelf(const tovrik::modell& m)
{
    return m.produkt.antallHOY > 0 ? static_cast<double>(m.produkt.antallPro) / m.produkt.antallHOY : 0.0;
}

// The tunnel's product load during one step: the heat flows of the simulated products,
// each for the products it stands for, W.
double tunnelLoad(const tovrik::modell& m, int steg)
{
    double load = 0;
    for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) load += m.varmestrom.varmeTab[vogn][hylle][steg];
    }
    return load * productsPerShelf(m);
}

// The model's stop temperature is the end temperature unless the supply air is as warm
// as that or warmer; only then does passing the stop test mean being frozen.
bool stopMeansFrozen(const tovrik::modell& m)
{
    return m.produkt.simstopp <= m.produkt.sluttemp;
}

// The first step from which the product passes the stop test at every step up to
// the final one; none when it does not pass at the final step, or when the stop
// temperature lies above the end temperature.
std::optional<int> frozenSince(const tovrik::modell& m, int vogn, int hylle, int finalStep)
{
    if (!stopMeansFrozen(m)) return std::nullopt;
    int steg = finalStep;
    while (steg >= firstComputedStep && m.produktUnderStopp(vogn, hylle, steg)) --steg;
    if (steg == finalStep) return std::nullopt;
    return steg + 1;
}

// Froze later, or never; of two that froze at the same step, the warmer one.
bool slowerThan(const ProductResult& a, const ProductResult& b)
{
    const int never = std::numeric_limits<int>::max();
    const int fa = a.frozenAt.value_or(never);
    const int fb = b.frozenAt.value_or(never);
    if (fa != fb) return fa > fb;
    return a.warmest > b.warmest;
}

// After a breakdown no product froze, whatever its stop test says.
ProductResult productResult(const tovrik::modell& m, int vogn, int hylle, int finalStep, bool brokeDown)
{
    ProductResult r;
    r.vogn = vogn;
    r.hylle = hylle;
    r.hast = m.tunnel.hast[vogn][hylle];
    r.airMet = m.tunnel.tunTemp[vogn][hylle][finalStep];
    r.warmest = warmestInterior(m, vogn, hylle, finalStep);
    r.heatRemoved = m.varmestrom.varmeTotalPro[vogn][hylle][finalStep];
    if (!brokeDown) r.frozenAt = frozenSince(m, vogn, hylle, finalStep);
    if (r.frozenAt) r.frozenAtSeconds = m.simuleringstid.total[*r.frozenAt];
    const double* met = m.konvektivtTab[vogn][hylle];
    if (finalStep >= firstComputedStep) {
        const auto [lowest, highest] = std::minmax_element(met + firstComputedStep, met + finalStep + 1);
        r.coefficientMin = *lowest;
        r.coefficientMax = *highest;
    }
    return r;
}

// Whether the speeds of the products differ while the coefficient ignores them.
bool speedOnlyWarmsAir(const tovrik::modell& m, const std::vector<ProductResult>& products)
{
    if (m.konveksjon.valg == tovrik::Varmeovergang::korrelasjon || products.empty()) return false;
    return std::any_of(products.begin(), products.end(),
                       [&products](const ProductResult& p) { return p.hast != products.front().hast; });
}

void summarizeLoad(const tovrik::modell& m, const Series& series, Summary& s)
{
    s.peakLoad = -std::numeric_limits<double>::infinity();
    for (int steg = firstComputedStep; steg <= s.finalStep; ++steg) {
        if (series.load[steg] > s.peakLoad) {
            s.peakLoad = series.load[steg];
            s.peakStep = steg;
        }
    }
    s.peakSeconds = m.simuleringstid.total[s.peakStep];
    double heat = 0;
    for (const ProductResult& p : s.products) heat += p.heatRemoved;
    s.meanLoad = s.seconds > 0 ? heat * productsPerShelf(m) / s.seconds : 0.0;
}

// The warmest air at positions [firstVogn, lastVogn] over the computed steps; a NaN is
// never the warmest.
std::optional<AirPeak> warmestAir(const tovrik::modell& m, int firstVogn, int lastVogn, int finalStep)
{
    std::optional<AirPeak> peak;
    for (int vogn = firstVogn; vogn <= lastVogn; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
            for (int steg = firstComputedStep; steg <= finalStep; ++steg) {
                const double t = m.tunnel.tunTemp[vogn][hylle][steg];
                if (std::isnan(t)) continue;
                if (!peak || t > peak->temperature) peak = AirPeak{t, vogn, hylle, steg, m.simuleringstid.total[steg]};
            }
        }
    }
    return peak;
}

SupplyAir supplyAirOf(const tovrik::modell& m, int finalStep)
{
    return {m.type == 1, tovrik::varmesteTilluft(m.type, m.tunnel.temp), m.tunnel.temp,
            m.tunnel.tunTemp[0][0][finalStep]};
}

// Whether a temperature is one: finite and above absolute zero, K.
std::optional<Breakdown::Cause> temperatureFault(double kelvin)
{
    if (!std::isfinite(kelvin)) return Breakdown::Cause::notFinite;
    if (!(kelvin > 0)) return Breakdown::Cause::belowAbsoluteZero;
    return std::nullopt;
}

// What went wrong with one product at one step: its heat flow, a node of its field or
// the air it hands to the next trolley (or the exit); none when nothing did.
std::optional<Breakdown::Cause> productFault(const tovrik::modell& m, int vogn, int hylle, int steg)
{
    if (!std::isfinite(m.varmestrom.varmeTab[vogn][hylle][steg])) return Breakdown::Cause::notFinite;
    if (const auto fault = temperatureFault(m.tunnel.tunTemp[vogn + 1][hylle][steg])) return fault;
    for (const auto& rad : m.temperaturfelt[vogn][hylle][steg]) {
        for (double t : rad) {
            if (const auto fault = temperatureFault(t)) return fault;
        }
    }
    return std::nullopt;
}

std::optional<Breakdown> firstBreakdown(const tovrik::modell& m, int finalStep)
{
    for (int steg = firstComputedStep; steg <= finalStep; ++steg) {
        for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
            for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
                if (const auto fault = productFault(m, vogn, hylle, steg)) {
                    return Breakdown{steg, m.simuleringstid.total[steg], vogn, hylle, *fault};
                }
            }
        }
    }
    return std::nullopt;
}

// The air over the whole run and the supply air.
void summarizeAir(const tovrik::modell& m, Summary& s)
{
    const int vogner = m.produkt.antallVogner;
    if (vogner == 0 || m.produkt.antallHOY == 0) return;
    s.warmestAirMet = warmestAir(m, 0, vogner - 1, s.finalStep);
    s.warmestExitAir = warmestAir(m, vogner, vogner, s.finalStep);
    s.supplyAir = supplyAirOf(m, s.finalStep);
}

} // namespace

double warmestNode(const tovrik::modell& m, int steg)
{
    double warmest = -std::numeric_limits<double>::infinity();
    for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
            for (const auto& rad : m.temperaturfelt[vogn][hylle][steg]) {
                for (double t : rad) warmest = std::max(warmest, t);
            }
        }
    }
    return warmest;
}

namespace {

Summary summarize(const tovrik::modell& m, const Series& series, bool stopReached, bool stopped)
{
    Summary s;
    s.stopped = stopped;
    s.finalStep = m.simuleringstid.omganger;
    s.seconds = m.simuleringstid.total[s.finalStep];
    s.hours = m.simuleringstid.Time;
    s.minutes = m.simuleringstid.Min;
    s.secs = m.simuleringstid.Sek;
    s.stopTemperature = m.produkt.simstopp;
    s.endTemperature = m.produkt.sluttemp;
    s.entalpivarme = m.varmestrom.entalpivarme;
    const int vogner = m.produkt.antallVogner;
    s.breakdown = firstBreakdown(m, s.finalStep);
    s.stopReached = stopReached && !s.breakdown;
    const double warmest = series.warmestNode[s.finalStep];
    if (vogner > 0 && m.produkt.antallHOY > 0) s.warmestAboveStop = warmest - s.stopTemperature;
    s.frozen = s.stopReached && warmest < s.endTemperature;
    for (int vogn = 0; vogn < vogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
            s.products.push_back(productResult(m, vogn, hylle, s.finalStep, s.breakdown.has_value()));
        }
    }
    // How close the products came: their own warmest node, not the ring that carries the air.
    for (const ProductResult& p : s.products) {
        s.warmestAboveEnd = std::max(s.warmestAboveEnd, p.warmest - s.endTemperature);
    }
    // Without trolleys no air passes a product, and there is no exit air.
    for (int hylle = 0; vogner > 0 && hylle < m.produkt.antallHOY; ++hylle) {
        s.exitAir.push_back(m.tunnel.tunTemp[vogner][hylle][s.finalStep]);
    }
    const auto slowest = std::max_element(s.products.begin(), s.products.end(),
                                          [](const ProductResult& a, const ProductResult& b) { return slowerThan(b, a); });
    if (slowest != s.products.end()) s.slowest = static_cast<std::size_t>(slowest - s.products.begin());
    summarizeLoad(m, series, s);
    s.surfaceChoice = static_cast<SurfaceChoice>(m.konveksjon.valg);
    s.stepping = {m.brukt.styrt, m.styring.valg == tovrik::SteppingChoice::controlled, m.brukt.stabilitetstall,
                  tovrik::stableFixedTableLimit};
    s.speedOnlyWarmsAir = speedOnlyWarmsAir(m, s.products);
    summarizeAir(m, s);
    return s;
}

Plant plantOf(const tovrik::modell& m, const Summary& s)
{
    const prod& p = m.produkt;
    Plant plant;
    plant.productsPerCrossSection = p.antallPro;
    plant.productsPerShelf = productsPerShelf(m);
    plant.productsInTunnel = p.antallPro * p.antallVogner;
    plant.productMass = p.Bredde * p.Hoyde * p.Lengde * p.Tetthet;
    plant.batchMass = plant.productsInTunnel * plant.productMass;
    if (s.frozen && s.seconds > 0) plant.throughput = plant.batchMass / (s.seconds / 3600.0);
    // The air that enters at the first trolley: on every shelf, its stream for each
    // of the products that the simulated product stands for.
    double air = 0;
    for (int hylle = 0; p.antallVogner > 0 && hylle < p.antallHOY; ++hylle) air += m.tunnel.luftMengde[0][hylle];
    plant.supplyAirMassFlow = air * plant.productsPerShelf;
    plant.supplyAirVolumeFlow = plant.supplyAirMassFlow / m.tunnel.luftRHO * 3600;
    if (plant.batchMass > 0) plant.heatRemovedPerKg = s.meanLoad * s.seconds / plant.batchMass;
    return plant;
}

// The enthalpy one product's interior cells lost from the start field (step 0) to
// step `steg`, on the model's enthalpy curve, J. Each interior node is the centre of
// a cell flaterX[j] wide, flaterY[i] high and as long as the product.
double enthalpyLost(const tovrik::modell& m, int vogn, int hylle, int steg)
{
    const auto& start = m.temperaturfelt[vogn][hylle][0];
    const auto& end = m.temperaturfelt[vogn][hylle][steg];
    double lost = 0;
    for (int i = 1; i < m.produkt.nodeh - 1; ++i) {
        for (int j = 1; j < m.produkt.nodeb - 1; ++j) {
            const double volume = m.produkt.flaterX[j] * m.produkt.flaterY[i] * m.produkt.Lengde;
            lost += volume * (m.EntalpiAvTemperatur(start[i][j]) - m.EntalpiAvTemperatur(end[i][j]));
        }
    }
    return lost;
}

// The balance of the simulated products, each then standing for the products of the
// tunnel it stands for, as the plant figures do.
EnergyBalance balanceOf(const tovrik::modell& m, const Summary& s)
{
    double heatRemoved = 0;
    double lost = 0;
    for (const ProductResult& p : s.products) {
        heatRemoved += p.heatRemoved;
        lost += enthalpyLost(m, p.vogn, p.hylle, s.finalStep);
    }
    const double needed = std::abs(s.entalpivarme) * static_cast<double>(s.products.size());
    EnergyBalance b;
    b.heatRemoved = heatRemoved * productsPerShelf(m);
    b.enthalpyLost = lost * productsPerShelf(m);
    b.percent = std::abs(lost) >= EnergyBalance::leastShare * needed && lost != 0
                    ? 100 * heatRemoved / lost
                    : std::numeric_limits<double>::quiet_NaN();
    return b;
}

// Appends one value per product and step: trolley by trolley, shelf by shelf, step by
// step, as Series::at() indexes them.
template <typename Value>
void perProductSeries(const tovrik::modell& m, int positions, int finalStep, std::vector<double>& out,
                      Value value)
{
    for (int vogn = 0; vogn < positions; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) {
            for (int steg = 0; steg <= finalStep; ++steg) out.push_back(value(vogn, hylle, steg));
        }
    }
}

Series readSeries(const tovrik::modell& m, int finalStep)
{
    Series s;
    s.trolleys = m.produkt.antallVogner;
    s.shelves = m.produkt.antallHOY;
    s.finalStep = finalStep;
    for (int steg = 0; steg <= finalStep; ++steg) {
        s.seconds.push_back(m.simuleringstid.total[steg]);
        s.load.push_back(tunnelLoad(m, steg));
        s.warmestNode.push_back(s.trolleys > 0 && s.shelves > 0 ? warmestNode(m, steg)
                                                                : -std::numeric_limits<double>::infinity());
    }
    // The model records the start state in the air met by every trolley; the exit air
    // exists from the first computed step on, and the start state holds it too.
    perProductSeries(m, s.airPositions(), finalStep, s.airMet, [&m, &s](int v, int h, int steg) {
        return v == s.trolleys && steg < firstComputedStep ? m.produkt.starttemp : m.tunnel.tunTemp[v][h][steg];
    });
    perProductSeries(m, s.trolleys, finalStep, s.heatFlow,
                     [&m](int v, int h, int steg) { return m.varmestrom.varmeTab[v][h][steg]; });
    perProductSeries(m, s.trolleys, finalStep, s.heatRemoved,
                     [&m](int v, int h, int steg) { return m.varmestrom.varmeTotalPro[v][h][steg]; });
    perProductSeries(m, s.trolleys, finalStep, s.warmest,
                     [&m](int v, int h, int steg) { return warmestInterior(m, v, h, steg); });
    perProductSeries(m, s.trolleys, finalStep, s.coldest,
                     [&m](int v, int h, int steg) { return coldestInterior(m, v, h, steg); });
    perProductSeries(m, s.trolleys, finalStep, s.coefficient, [&m](int v, int h, int steg) {
        return steg < firstComputedStep ? 0.0 : m.konvektivtTab[v][h][steg];
    });
    return s;
}

std::vector<Slot> chosenProducts(const tovrik::modell& m, const FieldChoice& choice)
{
    if (choice.products == FieldChoice::Products::some) return choice.some;
    std::vector<Slot> all;
    if (choice.products == FieldChoice::Products::none) return all;
    for (int vogn = 0; vogn < m.produkt.antallVogner; ++vogn) {
        for (int hylle = 0; hylle < m.produkt.antallHOY; ++hylle) all.push_back({vogn, hylle});
    }
    return all;
}

Fields readFields(const tovrik::modell& m, int finalStep, const FieldChoice& choice)
{
    Fields f;
    for (int i = 0; i < Fields::rows; ++i) {
        f.depth.insert(f.depth.end(), std::begin(m.nodematriseh[i]), std::end(m.nodematriseh[i]));
        f.across.insert(f.across.end(), std::begin(m.nodematriseb[i]), std::end(m.nodematriseb[i]));
    }
    f.products = chosenProducts(m, choice);
    if (f.products.empty()) return f;
    if (choice.everyStep) {
        for (int steg = 0; steg <= finalStep; ++steg) f.steps.push_back(steg);
    }
    for (const std::optional<int>& steg : choice.everyStep ? std::vector<std::optional<int>>{} : choice.steps) {
        const int s = steg.value_or(finalStep);
        (s <= finalStep ? f.steps : f.stepsAfterEnd).push_back(s);
    }
    f.temperatures.reserve(f.products.size() * f.steps.size() * Fields::rows * Fields::columns);
    for (const Slot& p : f.products) {
        for (int steg : f.steps) {
            const auto& felt = m.temperaturfelt[p.vogn][p.hylle][steg];
            for (const auto& rad : felt) f.temperatures.insert(f.temperatures.end(), std::begin(rad), std::end(rad));
        }
    }
    return f;
}

} // namespace

void addWarnings(std::vector<WarningCount>& total, const std::vector<WarningCount>& more)
{
    for (const WarningCount& w : more) {
        const auto known = std::find_if(total.begin(), total.end(), [&w](const WarningCount& t) { return t.text == w.text; });
        if (known != total.end()) known->count += w.count;
        else total.push_back(w);
    }
}

RunResults readResults(const tovrik::modell& m, bool stopReached, bool stopped, const FieldChoice& fields)
{
    RunResults r;
    r.series = readSeries(m, m.simuleringstid.omganger);
    r.summary = summarize(m, r.series, stopReached, stopped);
    r.plant = plantOf(m, r.summary);
    r.balance = balanceOf(m, r.summary);
    r.design = designLoad(r.series, r.plant, DesignLoad::defaultWindow);
    r.fields = readFields(m, r.summary.finalStep, fields);
    return r;
}

namespace {

// The heat the tunnel's products gave off from the start up to `t` seconds, J: the
// load of each step times the part of it before `t`.
class HeatUpTo {
  public:
    explicit HeatUpTo(const Series& series) : series_(series), total_(series.steps(), 0.0)
    {
        for (std::size_t k = firstComputedStep; k < series.steps(); ++k) {
            total_[k] = total_[k - 1] + series.load[k] * (series.seconds[k] - series.seconds[k - 1]);
        }
    }
    double operator()(double t) const
    {
        // The first step that ends at `t` or later holds it.
        const auto end = std::lower_bound(series_.seconds.begin() + firstComputedStep, series_.seconds.end(), t);
        if (end == series_.seconds.end()) return total_.back();
        const auto k = static_cast<std::size_t>(end - series_.seconds.begin());
        return total_[k - 1] + series_.load[k] * (t - series_.seconds[k - 1]);
    }

  private:
    const Series& series_;
    std::vector<double> total_; // at the end of each step
};

void airRiseOf(const Series& series, DesignLoad& d)
{
    for (int hylle = 0; hylle < series.shelves && series.trolleys > 0; ++hylle) {
        for (int steg = firstComputedStep; steg <= series.finalStep; ++steg) {
            const double rise = series.airMet[series.at(series.trolleys, hylle, steg)] -
                                series.airMet[series.at(0, hylle, steg)];
            if (std::isnan(rise) || (d.airRise && rise <= *d.airRise)) continue;
            d.airRise = rise;
            d.airRiseHylle = hylle;
            d.airRiseStep = steg;
        }
    }
}

} // namespace

DesignLoad designLoad(const Series& series, const Plant& plant, double window)
{
    DesignLoad d;
    d.window = window;
    airRiseOf(series, d);
    const double run = series.seconds.empty() ? 0.0 : series.seconds.back();
    d.covered = std::min(window, run);
    if (d.covered <= 0) return d;
    // The mean over [a, a + covered] is linear in a between the points where either
    // end meets the end of a step, so its highest value is at one of those.
    const HeatUpTo heat(series);
    d.load = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < series.steps(); ++k) {
        for (const double a : {double(series.seconds[k]), series.seconds[k] - d.covered}) {
            const double from = std::clamp(a, 0.0, run - d.covered);
            const double mean = (heat(from + d.covered) - heat(from)) / d.covered;
            if (mean > d.load) {
                d.load = mean;
                d.from = from;
            }
        }
    }
    if (plant.throughput && *plant.throughput > 0) d.perThroughput = d.load / *plant.throughput;
    return d;
}

std::string_view causeText(Breakdown::Cause cause)
{
    return cause == Breakdown::Cause::belowAbsoluteZero ? "fell to absolute zero or below" : "became NaN or infinite";
}

double initialFreezingPoint()
{
    return tovrik::termo::frysepunkt + tovrik::termo::kelvinNull;
}

std::string_view surfaceKind(SurfaceChoice choice)
{
    switch (choice) {
    case SurfaceChoice::fixedValue: return "fixed by the scenario";
    case SurfaceChoice::correlation: return "correlation of the air speed and temperature";
    default: return "fixed at 25 W/(m²·K)";
    }
}

std::string_view steppingKind(const SteppingUsed& s)
{
    return s.controlled ? "controlled steps, enthalpy-preserving scheme" : "fixed step table";
}

std::string steppingReason(const SteppingUsed& s)
{
    if (s.asked) return "the scenario asks for it ([beregning] valg = 2)";
    if (s.controlled) {
        return fmt::format("the fixed step table is unstable for this product: its stability number is {:.3g}, above {:.3g}",
                           s.stabilityNumber, s.stableLimit);
    }
    if (s.stabilityNumber <= s.stableLimit) {
        return fmt::format("stable for this product: its stability number is {:.3g}, at most {:.3g}", s.stabilityNumber,
                           s.stableLimit);
    }
    return fmt::format("the scenario asks for it ([beregning] valg = 0), though its stability number is {:.3g}, above {:.3g}",
                       s.stabilityNumber, s.stableLimit);
}

std::string clockTime(std::int32_t seconds)
{
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

int slowestShelf(const Summary& summary, int vogn)
{
    const ProductResult* slowest = nullptr;
    for (const ProductResult& p : summary.products) {
        if (p.vogn == vogn && (slowest == nullptr || slowerThan(p, *slowest))) slowest = &p;
    }
    return slowest ? slowest->hylle : 0;
}

} // namespace tovrik::scenario
