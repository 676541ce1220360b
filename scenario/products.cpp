// The product of a scenario: the food list as plain data, the choice a scenario makes,
// and its properties over temperature from the model the run would use.
#include "scenario/products.h"

#include <stdexcept>

#include <fmt/format.h>

#include "composition.h"
#include "foods.h"
#include "frystermo.h"
#include "keys.h"
#include "product_model.h"

namespace tovrik::scenario {
namespace {

SammensetningSettings settingsOf(const tovrik::Composition& c, double freezingPoint)
{
    return {c.water, c.protein, c.fat, c.carbohydrate, c.fibre, c.ash, freezingPoint};
}

bool anyFraction(const SammensetningSettings& s)
{
    return s.vann != 0 || s.protein != 0 || s.fett != 0 || s.karbohydrat != 0 || s.fiber != 0 || s.aske != 0;
}

} // namespace

const std::vector<FoodEntry>& foodList()
{
    static const std::vector<FoodEntry> list = [] {
        std::vector<FoodEntry> out;
        for (const tovrik::Food& f : tovrik::foods()) {
            out.push_back({std::string(f.name), std::string(f.description), settingsOf(f.composition, f.freezingPoint),
                           std::string(f.source)});
        }
        return out;
    }();
    return list;
}

const FoodEntry* findFood(const std::string& name)
{
    for (const FoodEntry& f : foodList()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

std::string nearestFood(const std::string& name)
{
    std::vector<std::string_view> names;
    for (const FoodEntry& f : foodList()) names.push_back(f.name);
    return detail::nearest(name, names);
}

namespace detail {

tovrik::Composition compositionOf(const SammensetningSettings& s)
{
    return {s.vann, s.protein, s.fett, s.karbohydrat, s.fiber, s.aske};
}

// The default curves are the fitted kind; a food and a composition the composition
// kind, of their fractions and freezing point.
PropertyModelChoice propertyModelOf(const ProductChoice& product)
{
    if (product.kind == ProductChoice::Kind::curves) return {"fitted", {}};
    const SammensetningSettings& s = product.composition;
    return {"composition",
            {{"water", s.vann},
             {"protein", s.protein},
             {"fat", s.fett},
             {"carbohydrate", s.karbohydrat},
             {"fibre", s.fiber},
             {"ash", s.aske},
             {"freezingPoint", product.freezingPoint}}};
}

bool givesComposition(const Scenario& scenario)
{
    return anyFraction(scenario.sammensetning);
}

} // namespace detail

ProductChoice productOf(const Scenario& scenario)
{
    const std::string& name = scenario.produkt.matvare;
    const SammensetningSettings& own = scenario.sammensetning;
    ProductChoice product;
    if (name.empty() && !anyFraction(own)) {
        if (own.frysepunkt != 0) throw std::invalid_argument("sammensetning.frysepunkt is given without a composition");
        product.freezingPoint = tovrik::termo::kelvinNull + tovrik::termo::frysepunkt;
        product.lowest = lowestTemperature;
        product.highest = highestTemperature;
        return product;
    }
    if (!name.empty()) {
        if (anyFraction(own)) throw std::invalid_argument("both produkt.matvare and a composition are given");
        const FoodEntry* food = findFood(name);
        if (food == nullptr) throw std::invalid_argument(fmt::format("no food is named '{}'", name));
        product.kind = ProductChoice::Kind::food;
        product.name = name;
        product.composition = food->composition;
    } else {
        product.kind = ProductChoice::Kind::composition;
        product.composition = own;
        product.composition.frysepunkt = 0;
    }
    if (own.frysepunkt != 0) product.composition.frysepunkt = own.frysepunkt;
    product.estimated = product.composition.frysepunkt == 0;
    product.freezingPoint = product.estimated
                                ? tovrik::estimatedFreezingPoint(detail::compositionOf(product.composition))
                                : product.composition.frysepunkt;
    product.composition.frysepunkt = product.freezingPoint;
    product.lowest = tovrik::compositionLowest;
    product.highest = tovrik::compositionHighest;
    return product;
}

std::string productName(const ProductChoice& product)
{
    const SammensetningSettings& c = product.composition;
    switch (product.kind) {
    case ProductChoice::Kind::curves: return "the default product's fitted curves";
    case ProductChoice::Kind::food: return fmt::format("{} ({})", product.name, findFood(product.name)->description);
    case ProductChoice::Kind::composition: break;
    }
    return fmt::format("composition water {:g}, protein {:g}, fat {:g}, carbohydrate {:g}, fibre {:g}, ash {:g}",
                       c.vann, c.protein, c.fett, c.karbohydrat, c.fiber, c.aske);
}

} // namespace tovrik::scenario
