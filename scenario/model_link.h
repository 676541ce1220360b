// Inside the scenario layer: where it meets the model. Only the layer's own sources
// include this; front ends see the layer's headers alone, which name no model type.
#ifndef TOVRIK_SCENARIO_MODEL_LINK_H
#define TOVRIK_SCENARIO_MODEL_LINK_H

#include "frysprodukt.h"
#include "scenario.h"

namespace tovrik::scenario {

// Whether the scenario fits the model record: a batch, which is all it runs, with its
// trolleys and shelves within its tables (10 × 10), which a validated scenario may
// outgrow, and its product the fitted curves.
bool fitsModel(const Scenario& scenario);

// Sets every parameter of the scenario in the model, the host interface's through its
// setters by field name, and the air speed of every trolley and shelf slot. The
// scenario must have passed validate(); one that does not fit the record (fitsModel) is refused with std::invalid_argument
// before anything is set.
void applyTo(const Scenario& scenario, tovrik::modell& m);

// The value in `m` of the model field that `setting` sets (its modelField); for the
// air speed, that of trolley 0, shelf 0.
double modelValue(const Setting& setting, const tovrik::modell& m);

} // namespace tovrik::scenario

#endif
