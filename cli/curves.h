// frysetunnel curves: the properties of a scenario's product over its range of
// temperatures, as a table, as CSV, and drawn.
#ifndef FRYSETUNNEL_CURVES_H
#define FRYSETUNNEL_CURVES_H

#include <optional>
#include <string>

#include "layer.h"
#include "scenario/product_properties.h"

namespace frysetunnel {

struct CurvesOptions {
    std::optional<std::string> scenarioFile; // none: the built-in default tunnel
    bool csv = false;                        // CSV on standard output in place of the table
    std::optional<std::string> plot;         // .svg or .png
    std::optional<double> from;              // coldest temperature, °C; none: the scenario's
    std::optional<double> to;                // warmest temperature, °C; none: the scenario's
    double step = 1.0;                       // between the table's rows, K
};

// The table for people: the model, then a row per temperature in °C, kJ/kg,
// kJ/(kg·K), W/(m·K), kg/m³ and the ice fraction ("–" where the model gives none).
std::string formatPropertiesTable(const ProductProperties& properties, std::string_view source);

// Reads and checks the scenario and the options, prints the table (or the CSV) and
// writes the picture asked for.
int curvesCommand(const CurvesOptions& options);

} // namespace frysetunnel

#endif
