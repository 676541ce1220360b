// The product of a scenario as plain data: the built-in list of foods, which product a
// scenario freezes (the default curves, a food of the list or its own composition) with
// its initial freezing point and the temperatures within which its properties hold;
// the properties themselves are product_properties.h's.
#ifndef TOVRIK_SCENARIO_PRODUCTS_H
#define TOVRIK_SCENARIO_PRODUCTS_H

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

} // namespace tovrik::scenario

#endif
