// Inside the scenario layer: a scenario's composition as the model's.
#ifndef TOVRIK_SCENARIO_PRODUCT_MODEL_H
#define TOVRIK_SCENARIO_PRODUCT_MODEL_H

#include <string_view>
#include <vector>

#include "composition.h"
#include "property_kinds.h"
#include "scenario/products.h"

namespace tovrik::scenario::detail {

tovrik::Composition compositionOf(const SammensetningSettings& s);
// Whether [sammensetning] gives any fraction.
bool givesComposition(const Scenario& scenario);

// The property model a product is stepped with: the name of its kind
// (tovrik/property_kinds.h) and the values that kind is made of.
struct PropertyModelChoice {
    std::string_view kind;
    std::vector<tovrik::NamedValue> values;
};
PropertyModelChoice propertyModelOf(const ProductChoice& product);

} // namespace tovrik::scenario::detail

#endif
