// The product of a scenario as plain data: the built-in list of foods, which product a
// scenario freezes (the default curves, a food of the list or its own composition) with
// its initial freezing point, and its properties over a range of temperatures.
#ifndef TOVRIK_SCENARIO_PRODUCTS_H
#define TOVRIK_SCENARIO_PRODUCTS_H

#include <optional>
#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace tovrik::scenario {

// One food of the built-in list: its composition in the keys of [sammensetning]
// (frysepunkt 0 where no freezing point is published, and the estimate is used), and
// where the numbers come from.
struct FoodEntry {
    std::string name;        // "cod", the value of produkt.matvare
    std::string description; // "Fish, cod, Atlantic, raw"
    SammensetningSettings composition;
    std::string source;
};

// Every food of the list, in a fixed order.
const std::vector<FoodEntry>& foodList();
// The food of `name`, or null.
const FoodEntry* findFood(const std::string& name);
// The name in the list nearest to `name`, for a "did you mean" hint.
std::string nearestFood(const std::string& name);

// Which product a scenario freezes.
struct ProductChoice {
    enum class Kind { curves, food, composition };
    Kind kind = Kind::curves;
    std::string name; // the food's name; empty for the others
    SammensetningSettings composition; // the fractions in use; all zero for the curves
    double freezingPoint = 0; // initial freezing point in use, K
    bool estimated = false;   // the freezing point is estimated from the composition
    // The temperatures within which the product's properties hold, K.
    double lowest = 0;
    double highest = 0;
};

// The product of a scenario whose [produkt] matvare and [sammensetning] have passed
// validate(); throws std::invalid_argument naming the problem otherwise.
ProductChoice productOf(const Scenario& scenario);
// "cod (Fish, cod, Atlantic, raw)", "composition water 0.8, protein 0.15, ...", or
// "the default product's fitted curves".
std::string productName(const ProductChoice& product);

// The product's properties per kilogram at each temperature, as a run of the scenario
// uses them: for the fitted curves those of the scheme the run chooses. The ice fraction
// is NaN for the fitted curves, which do not say it.
struct PropertyTable {
    std::vector<double> temperature;  // K
    std::vector<double> enthalpy;     // J/kg
    std::vector<double> heatCapacity; // apparent, latent heat included, J/(kg K)
    std::vector<double> conductivity; // W/(m K)
    std::vector<double> density;      // kg/m3: produkt.Tetthet, which every run uses
    std::vector<double> iceFraction;  // kg ice per kg product
};

// For a scenario that passes validate(): throws ScenarioError (scenario/run.h) when it
// does not.
PropertyTable productProperties(const Scenario& scenario, const std::vector<double>& temperatures);
// `count` temperatures evenly from `lowest` to `highest` K, both ends included (count >= 2).
std::vector<double> temperatureRange(double lowest, double highest, int count);

} // namespace tovrik::scenario

#endif
