// The properties of a scenario's product over a range of temperatures, from the
// property model that its run uses: what frysetunnel curves prints and draws, what
// Python's Tunnel.properties gives and what the page draws, from this one place.
#ifndef TOVRIK_SCENARIO_PRODUCT_PROPERTIES_H
#define TOVRIK_SCENARIO_PRODUCT_PROPERTIES_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario.h"

namespace tovrik::scenario {

// One value of each property per temperature, in the order the temperatures came.
struct ProductProperties {
    std::string model;                 // which property model the run uses, in words
    double freezingPoint = 0;          // where the product starts to freeze, K
    std::vector<double> temperature;   // K
    std::vector<double> enthalpy;      // J/kg, zero where the model puts it
    std::vector<double> heatCapacity;  // apparent, latent heat included, J/(kg K)
    std::vector<double> conductivity;  // W/(m K)
    std::vector<double> density;       // kg/m3
    std::vector<double> iceFraction;   // mass of ice per mass of product; NaN where the model does not say
};

// A range of temperatures, K, low <= high.
struct TemperatureSpan {
    double low = 0;
    double high = 0;
};

// Where the properties of the scenario's product hold, K. The scenario must have
// passed validate().
TemperatureSpan productRange(const Scenario& scenario);

// The temperatures the scenario's product meets, in whole degrees Celsius: from its
// coldest air or its stop temperature, whichever is colder, up to its start
// temperature, within productRange. The scenario must have passed validate().
TemperatureSpan productSpan(const Scenario& scenario);

// Temperatures from span.low up in steps of `step` K, the last no warmer than span.high
// (span.high itself when the steps reach it to within a millionth of a step). Throws
// std::invalid_argument unless the span is finite and the step positive and at most a
// million steps long.
std::vector<double> spacedTemperatures(TemperatureSpan span, double step);

// The properties of the scenario's product at `temperatures` K. Throws ScenarioError
// (run.h) when the scenario does not pass validate(), and std::invalid_argument for a
// temperature outside productRange (NaN included).
ProductProperties productProperties(const Scenario& scenario, const std::vector<double>& temperatures);

// The properties as CSV, a row per temperature, in SI units that the column names
// give ("enthalpy_J_per_kg"); a value the model does not give is an empty cell.
std::string propertiesCsv(const ProductProperties& properties);
// The properties as JSON: the model, the freezing point and an array per property
// under the CSV's column names; a value the model does not give is null.
nlohmann::json propertiesJson(const ProductProperties& properties);

} // namespace tovrik::scenario

#endif
