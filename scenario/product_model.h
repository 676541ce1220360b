// Inside the scenario layer: a scenario's composition as the model's.
#ifndef TOVRIK_SCENARIO_PRODUCT_MODEL_H
#define TOVRIK_SCENARIO_PRODUCT_MODEL_H

#include "composition.h"
#include "scenario/products.h"

namespace tovrik::scenario::detail {

tovrik::Composition compositionOf(const SammensetningSettings& s);
// Whether [sammensetning] gives any fraction.
bool givesComposition(const Scenario& scenario);

} // namespace tovrik::scenario::detail

#endif
