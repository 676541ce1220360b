// The kinds of property model, each registered under a name with the factory that
// makes it: a run's stepping makes the kind its owner names, so a new kind is its own
// class and one registration, and the run, the scheme and the stepping do not change.
// The built-in kinds are "fitted" (the product's fitted curves), "continuous" (the
// same made continuous at the freezing point, with an exact inverse), "composition"
// (a product from its mass fractions) and "constant" (no latent heat); a program or a
// test registers more of its own with registerPropertyKind.
#ifndef TOVRIK_PROPERTY_KINDS_H
#define TOVRIK_PROPERTY_KINDS_H

#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "properties.h"
#include "warnings.h"

namespace tovrik {

namespace termo {
struct kurveform;
}

// A value a kind is made from, by the name the kind gives it.
struct NamedValue {
    std::string_view name;
    double value;
};

// What a kind makes its model of; whatever it refers to must outlive the model.
struct PropertyInputs {
    double density; // kg/m3, which makes curves per kilogram volumetric
    const WarningSink& warnings;
    // The fitted curves in another form (the benchmarks and tests compare with the
    // powers from pow); null for their own.
    const termo::kurveform* fittedForm = nullptr;
    // The kind's own values: "water", ..., "freezingPoint" of a composition, say.
    std::span<const NamedValue> values = {};

    // The value named `name`; throws std::invalid_argument naming it when there is none.
    double value(std::string_view name) const;
};

// A kind of property model: its name, the room its model takes and the factory that
// makes the model in that room, and how a run steps a product of this kind.
struct PropertyKind {
    std::string name;
    std::size_t bytes;
    std::size_t alignment;
    PropertyModel* (*make)(void* room, const PropertyInputs& inputs);
    // Whether the fixed step table's scheme may step the product: its stability test
    // holds only for the fitted curves, so any other kind is stepped with the
    // enthalpy-preserving scheme.
    bool fixedTable = false;
    // The kind that the enthalpy-preserving scheme steps the product with in place of
    // this one, made of the same inputs, where this one's inverse is not exact; empty
    // for this one itself.
    std::string exactForm = {};
};

// A kind named `name` whose models `make` gives from their inputs, by value:
//     propertyKind("constant", [](const PropertyInputs& in) { return ConstantProperties(...); })
// `make` must not capture: the kind keeps only its type.
template <class Make>
PropertyKind propertyKind(std::string name, Make, bool fixedTable = false, std::string exactForm = {})
{
    using Model = std::invoke_result_t<Make, const PropertyInputs&>;
    static_assert(std::is_base_of_v<PropertyModel, Model>, "a kind makes a PropertyModel");
    return {std::move(name), sizeof(Model), alignof(Model),
            [](void* room, const PropertyInputs& inputs) -> PropertyModel* {
                return ::new (room) Model(Make{}(inputs));
            },
            fixedTable, std::move(exactForm)};
}

// Registers `kind`; returns false, and changes nothing, when a kind of that name is
// registered already. Kinds may be registered while runs on other threads look kinds up.
bool registerPropertyKind(PropertyKind kind);
// The kind named `name`; throws std::invalid_argument naming the kinds there are.
const PropertyKind& findPropertyKind(std::string_view name);
// The names of every kind registered, the built-in ones first, in the order registered.
std::vector<std::string> propertyKindNames();

// One model made by a kind, in room of its own: inside the holder for a model as small
// as the curves, so that making one allocates nothing, and otherwise allocated once
// when it is made, before any run that uses it.
class PropertyModelHolder {
  public:
    PropertyModelHolder() = default;
    PropertyModelHolder(const PropertyModelHolder&) = delete;
    PropertyModelHolder& operator=(const PropertyModelHolder&) = delete;
    ~PropertyModelHolder();

    // Makes the model of `kind` from `inputs`, in place of any it held.
    const PropertyModel& make(const PropertyKind& kind, const PropertyInputs& inputs);
    // The model made; null before make().
    const PropertyModel* get() const { return model_; }

  private:
    void release();

    static constexpr std::size_t localBytes = 128;
    alignas(std::max_align_t) std::byte local_[localBytes];
    void* far_ = nullptr;
    std::size_t farAlignment_ = 0;
    PropertyModel* model_ = nullptr;
};

} // namespace tovrik

#endif
