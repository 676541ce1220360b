// Inside the scenario layer: the composition model of a scenario's product, made once
// for a run or a table of its properties. The default curves need none: the stepping
// keeps its own.
#ifndef TOVRIK_SCENARIO_PRODUCT_MODEL_H
#define TOVRIK_SCENARIO_PRODUCT_MODEL_H

#include <limits>
#include <optional>

#include "composition.h"
#include "scenario/products.h"

namespace tovrik::scenario::detail {

tovrik::Composition compositionOf(const SammensetningSettings& s);
// Whether [sammensetning] gives any fraction.
bool givesComposition(const Scenario& scenario);

class ProductModel {
  public:
    // For a scenario that passes validate().
    explicit ProductModel(const Scenario& scenario) : choice_(productOf(scenario))
    {
        if (choice_.kind != ProductChoice::Kind::curves) {
            model_.emplace(compositionOf(choice_.composition), choice_.freezingPoint, scenario.produkt.Tetthet);
        }
    }
    const ProductChoice& choice() const { return choice_; }
    // The composition model, or null for the default curves.
    const tovrik::CompositionModel* model() const { return model_ ? &*model_ : nullptr; }
    // Ice per kilogram at T K; NaN for the default curves, which do not say.
    double iceFraction(double T) const
    {
        return model_ ? model_->iceFraction(T) : std::numeric_limits<double>::quiet_NaN();
    }

  private:
    ProductChoice choice_;
    std::optional<tovrik::CompositionModel> model_;
};

} // namespace tovrik::scenario::detail

#endif
