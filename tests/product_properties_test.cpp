// The properties of a scenario's product over a range of temperatures, as the layer
// gives them to every front end: the run's own curves per kilogram, the default range,
// the spacing of the temperatures, the refusals and the CSV and JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frystermo.h"
#include "warnings.h"
#include "scenario/product_properties.h"
#include "scenario/run.h"

namespace {

using tovrik::scenario::ProductProperties;
using tovrik::scenario::Scenario;
using tovrik::scenario::TemperatureSpan;
namespace termo = tovrik::termo;

constexpr double zeroCelsius = 273.15;
const double nan = std::numeric_limits<double>::quiet_NaN();

void ignore(void*, const char*) noexcept {}
const tovrik::WarningSink quiet{&ignore, nullptr};

// Near the model's value: the layer divides the volumetric value by the density it was
// multiplied by, which may move the last bit or two.
void expectNear(double got, double want, const char* what)
{
    EXPECT_NEAR(got, want, 4e-16 * std::abs(want) + 1e-300) << what;
}

struct CurveCase {
    const char* what;
    int valg;       // [beregning] valg
    double density; // kg/m3
    bool continuous;
    const char* model;
};

// Per kilogram they are the curves the run steps with: the fitted curves on the fixed
// table, their continuous form on the controlled one, at any density. The temperatures
// take in the pieces of the curves down to -80 °C, their joins and the step at the
// freezing point.
TEST(ProductProperties, AreTheRunsOwnCurvesPerKilogram)
{
    const std::vector<double> celsius = {-80, -45.5645, -40, -16.42, -10, -5, -2.25, -2.2, -2.0, 0, 20};
    std::vector<double> kelvin;
    for (double t : celsius) kelvin.push_back(t + zeroCelsius);
    const std::vector<CurveCase> cases = {
        {"fixed table", 0, 1050, false, "fitted curves"},
        {"automatic, stable", 1, 800, false, "fitted curves"},
        {"controlled", 2, 1200, true, "fitted curves, continuous at the freezing point"},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.beregning.valg = c.valg;
        s.produkt.Tetthet = c.density;
        const ProductProperties p = tovrik::scenario::productProperties(s, kelvin);
        EXPECT_EQ(p.model, c.model);
        EXPECT_EQ(p.freezingPoint, termo::frysepunkt + zeroCelsius);
        ASSERT_EQ(p.temperature, kelvin);
        ASSERT_EQ(p.enthalpy.size(), kelvin.size());
        for (std::size_t k = 0; k < kelvin.size(); ++k) {
            SCOPED_TRACE(celsius[k]);
            // The model's Celsius temperature is its kelvin less 273.15, as the run computes it.
            const double t = kelvin[k] - zeroCelsius;
            const double h = c.continuous ? termo::spesifikkEntalpiKontinuerlig(t, quiet) : termo::spesifikkEntalpi(t, quiet);
            expectNear(p.enthalpy[k], h * 1000, "enthalpy");
            expectNear(p.heatCapacity[k], termo::spesifikkVarmekapasitet(t, quiet) * 1000, "heat capacity");
            EXPECT_EQ(p.conductivity[k], termo::varmeledningsevne(t));
            EXPECT_EQ(p.density[k], c.density);
            EXPECT_TRUE(std::isnan(p.iceFraction[k])) << "the fitted curves do not say how much is ice";
        }
    }
}

// Reference values of the fitted curves to three figures, from their coefficients: the
// layer's units are J/kg and J/(kg K), not the curves' kJ.
TEST(ProductProperties, ReferenceValuesInSiUnits)
{
    const ProductProperties p = tovrik::scenario::productProperties(Scenario{}, {253.15, 268.15, 293.15});
    EXPECT_NEAR(p.enthalpy[0], -252e3, 0.5e3);
    EXPECT_NEAR(p.heatCapacity[0], 3.14e3, 0.005e3);
    EXPECT_NEAR(p.conductivity[0], 1.68, 0.005);
    EXPECT_NEAR(p.enthalpy[1], -145e3, 0.5e3);
    EXPECT_NEAR(p.heatCapacity[1], 23.6e3, 0.05e3);
    EXPECT_NEAR(p.enthalpy[2], 83.3e3, 0.05e3);
    EXPECT_EQ(p.heatCapacity[2], 3739);
}

TEST(ProductProperties, RefuseABadScenarioAndTemperaturesNoProductHas)
{
    Scenario bad;
    bad.produkt.Tetthet = -1;
    EXPECT_THROW(tovrik::scenario::productProperties(bad, {260.0}), tovrik::scenario::ScenarioError);
    // The fitted curves hold where a scenario's temperatures may lie, 193.15 .. 373.15 K.
    for (double T : {0.0, -1.0, 193.0, 373.5, nan, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(T);
        EXPECT_THROW(tovrik::scenario::productProperties(Scenario{}, {260.0, T}), std::invalid_argument);
    }
    EXPECT_NO_THROW(tovrik::scenario::productProperties(Scenario{}, {193.15, 373.15}));
    EXPECT_TRUE(tovrik::scenario::productProperties(Scenario{}, {}).enthalpy.empty());
}

// A food's properties come from its composition: ice below its freezing point and
// none above, as much as its water at most; the heat capacity is the slope of the
// enthalpy away from the freezing point; temperatures outside the model's -40 .. 100 °C
// are refused.
TEST(ProductProperties, OfAFoodFollowItsComposition)
{
    Scenario s;
    s.produkt.matvare = "cod";
    std::vector<double> T;
    for (double t = -40; t <= 20; t += 2.5) T.push_back(t + zeroCelsius);
    const ProductProperties p = tovrik::scenario::productProperties(s, T);
    EXPECT_TRUE(p.model.starts_with("from its composition: cod")) << p.model;
    EXPECT_LT(p.freezingPoint, zeroCelsius);
    for (std::size_t k = 0; k < T.size(); ++k) {
        SCOPED_TRACE(T[k]);
        if (T[k] >= p.freezingPoint) {
            EXPECT_EQ(p.iceFraction[k], 0.0);
        } else {
            EXPECT_GT(p.iceFraction[k], 0.0);
            EXPECT_LT(p.iceFraction[k], 0.85) << "cod is about 81 % water";
        }
        if (k > 0) {
            EXPECT_LE(p.iceFraction[k], p.iceFraction[k - 1]) << "less ice where warmer";
            EXPECT_GT(p.enthalpy[k], p.enthalpy[k - 1]);
        }
        if (k > 0 && std::abs(T[k] - p.freezingPoint) > 1.0) {
            const double dT = 1e-3;
            const ProductProperties around = tovrik::scenario::productProperties(s, {T[k] - dT, T[k] + dT});
            const double slope = (around.enthalpy[1] - around.enthalpy[0]) / (2 * dT);
            EXPECT_NEAR(p.heatCapacity[k], slope, 1e-3 * p.heatCapacity[k]);
        }
    }
    EXPECT_THROW(tovrik::scenario::productProperties(s, {233.0}), std::invalid_argument);
    EXPECT_NO_THROW(tovrik::scenario::productProperties(s, {-40 + zeroCelsius}));
    // Air colder than the model holds: the range starts where the model does.
    s.tunnel.temp = -45 + zeroCelsius;
    EXPECT_EQ(tovrik::scenario::productSpan(s).low, 233.15);
}

struct SpanCase {
    const char* what;
    double air, start, stop; // °C
    double low, high;        // °C
};

// From the colder of the supply air and the stop temperature up to the start
// temperature, out to whole degrees.
TEST(ProductSpan, RunsFromTheColdestTemperatureToTheStartInWholeDegrees)
{
    const std::vector<SpanCase> cases = {
        {"default tunnel", -35, 5, -18, -35, 5},
        {"stop colder than the air", -20, 10, -25, -25, 10},
        {"fractions round outwards", -30.4, 4.2, -18, -31, 5},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scenario s;
        s.tunnel.temp = c.air + zeroCelsius;
        s.produkt.starttemp = c.start + zeroCelsius;
        s.produkt.sluttemp = c.stop + zeroCelsius;
        const TemperatureSpan span = tovrik::scenario::productSpan(s);
        EXPECT_NEAR(span.low - zeroCelsius, c.low, 1e-12);
        EXPECT_NEAR(span.high - zeroCelsius, c.high, 1e-12);
    }
}

struct SpacingCase {
    const char* what;
    double low, high, step;
    std::size_t count;
    double last;
};

TEST(SpacedTemperatures, StepFromTheLowEndAndEndAtTheHighOne)
{
    const std::vector<SpacingCase> cases = {
        {"whole steps", 238.15, 278.15, 1.0, 41, 278.15},
        {"steps that do not reach the end", 250.0, 251.0, 0.3, 4, 250.9},
        {"a tenth, which no double holds exactly", 270.0, 280.0, 0.1, 101, 280.0},
        {"one temperature", 260.0, 260.0, 1.0, 1, 260.0},
    };
    for (const SpacingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> T = tovrik::scenario::spacedTemperatures({c.low, c.high}, c.step);
        ASSERT_EQ(T.size(), c.count);
        EXPECT_EQ(T.front(), c.low);
        EXPECT_NEAR(T.back(), c.last, 1e-12);
        EXPECT_LE(T.back(), c.high);
        for (std::size_t k = 1; k < T.size(); ++k) EXPECT_NEAR(T[k] - T[k - 1], c.step, 1e-9);
    }
    EXPECT_THROW(tovrik::scenario::spacedTemperatures({260, 250}, 1), std::invalid_argument) << "downwards";
    EXPECT_THROW(tovrik::scenario::spacedTemperatures({250, nan}, 1), std::invalid_argument);
    for (double step : {0.0, -1.0, nan, 1e-9}) {
        SCOPED_TRACE(step);
        EXPECT_THROW(tovrik::scenario::spacedTemperatures({250, 260}, step), std::invalid_argument);
    }
}

std::vector<std::string> cellsOf(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.emplace_back();
    return cells;
}

// Every value reads back to the same double; one the model does not give is an empty
// cell in CSV and null in JSON.
TEST(ProductProperties, CsvAndJsonHoldEveryValueExactly)
{
    ProductProperties p;
    p.model = "fitted curves";
    p.freezingPoint = 270.95;
    p.temperature = {250.1, 290.7};
    p.enthalpy = {-2.5e5 / 3, 0.1};
    p.heatCapacity = {2012.0 / 7, 3739};
    p.conductivity = {1.0 / 3, 0.5};
    p.density = {1050, 1049.5};
    p.iceFraction = {nan, 0.7 / 3};

    std::stringstream csv(tovrik::scenario::propertiesCsv(p));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "temperature_K,enthalpy_J_per_kg,heatCapacity_J_per_kgK,conductivity_W_per_mK,density_kg_per_m3,"
                    "iceFraction");
    const std::vector<std::vector<double> ProductProperties::*> columns = {
        &ProductProperties::temperature, &ProductProperties::enthalpy, &ProductProperties::heatCapacity,
        &ProductProperties::conductivity, &ProductProperties::density, &ProductProperties::iceFraction};
    for (std::size_t row = 0; row < 2; ++row) {
        ASSERT_TRUE(std::getline(csv, line));
        const std::vector<std::string> cells = cellsOf(line);
        ASSERT_EQ(cells.size(), columns.size()) << line;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const double want = (p.*columns[c])[row];
            if (std::isnan(want)) EXPECT_EQ(cells[c], "");
            else EXPECT_EQ(std::strtod(cells[c].c_str(), nullptr), want) << cells[c];
        }
    }
    EXPECT_FALSE(std::getline(csv, line)) << "one row per temperature";

    const nlohmann::json json = tovrik::scenario::propertiesJson(p);
    EXPECT_EQ(json["model"], "fitted curves");
    EXPECT_EQ(json["freezingPoint_K"].get<double>(), 270.95);
    EXPECT_EQ(json["enthalpy_J_per_kg"][0].get<double>(), -2.5e5 / 3);
    EXPECT_TRUE(json["iceFraction"][0].is_null());
    EXPECT_EQ(json["iceFraction"][1].get<double>(), 0.7 / 3);
    EXPECT_EQ(json["temperature_K"].size(), 2u);
}

} // namespace
