// The built-in list of common frozen foods: each one's composition and initial
// freezing point from public food-composition data (docs/products.md gives every
// source), for a scenario to name.
#ifndef TOVRIK_FOODS_H
#define TOVRIK_FOODS_H

#include <span>
#include <string_view>

#include "composition.h"

namespace tovrik {

struct Food {
    std::string_view name;        // "cod": lower case, words joined by _
    std::string_view description; // "Atlantic cod, raw fillet"
    Composition composition;      // mass fractions that add up to 1 within 0.001
    double freezingPoint;         // measured initial freezing point, K; 0 where none is published
    std::string_view source;      // of the composition and the freezing point
};

// Every food of the list, in the order of docs/products.md.
std::span<const Food> foods();
// The food named `name`, or null.
const Food* findFood(std::string_view name);

} // namespace tovrik

#endif
