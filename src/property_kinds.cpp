#include "property_kinds.h"

#include <deque>
#include <mutex>
#include <stdexcept>

#include "composition.h"

namespace tovrik {
namespace {

Composition compositionOf(const PropertyInputs& in)
{
    return {in.value("water"), in.value("protein"), in.value("fat"),
            in.value("carbohydrate"), in.value("fibre"), in.value("ash")};
}

// The kinds the model comes with: one line each, as a new kind adds its own.
std::deque<PropertyKind> builtInKinds()
{
    std::deque<PropertyKind> kinds;
    kinds.push_back(propertyKind(
        "fitted", [](const PropertyInputs& in) { return FittedCurves(in.density, in.fittedForm, in.warnings); },
        true, "continuous"));
    kinds.push_back(propertyKind(
        "continuous", [](const PropertyInputs& in) { return ContinuousCurves(in.density, in.warnings); }));
    kinds.push_back(propertyKind("composition", [](const PropertyInputs& in) {
        return CompositionModel(compositionOf(in), in.value("freezingPoint"), in.density);
    }));
    kinds.push_back(propertyKind("constant", [](const PropertyInputs& in) {
        return ConstantProperties(in.value("heatCapacity"), in.value("conductivity"), in.value("reference"));
    }));
    return kinds;
}

// Every kind registered; a deque, so that a kind stays where it is while others are added.
struct Registry {
    std::mutex lock;
    std::deque<PropertyKind> kinds = builtInKinds();
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Made as the program loads, so that the first run to look a kind up allocates nothing.
const Registry& loaded = registry();

} // namespace

double PropertyInputs::value(std::string_view name) const
{
    for (const NamedValue& v : values) {
        if (v.name == name) return v.value;
    }
    throw std::invalid_argument("the property model needs a value named " + std::string(name));
}

bool registerPropertyKind(PropertyKind kind)
{
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    for (const PropertyKind& k : r.kinds) {
        if (k.name == kind.name) return false;
    }
    r.kinds.push_back(std::move(kind));
    return true;
}

const PropertyKind& findPropertyKind(std::string_view name)
{
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    for (const PropertyKind& k : r.kinds) {
        if (k.name == name) return k;
    }
    std::string known;
    for (const PropertyKind& k : r.kinds) known += (known.empty() ? "" : ", ") + k.name;
    throw std::invalid_argument("no property model is named " + std::string(name) + "; there are " + known);
}

std::vector<std::string> propertyKindNames()
{
    Registry& r = registry();
    const std::lock_guard guard(r.lock);
    std::vector<std::string> names;
    for (const PropertyKind& k : r.kinds) names.push_back(k.name);
    return names;
}

PropertyModelHolder::~PropertyModelHolder()
{
    release();
}

const PropertyModel& PropertyModelHolder::make(const PropertyKind& kind, const PropertyInputs& inputs)
{
    release();
    void* room = local_;
    if (kind.bytes > localBytes || kind.alignment > alignof(std::max_align_t)) {
        far_ = ::operator new(kind.bytes, std::align_val_t(kind.alignment));
        farAlignment_ = kind.alignment;
        room = far_;
    }
    model_ = kind.make(room, inputs);
    return *model_;
}

void PropertyModelHolder::release()
{
    if (model_ != nullptr) model_->~PropertyModel();
    model_ = nullptr;
    if (far_ != nullptr) ::operator delete(far_, std::align_val_t(farAlignment_));
    far_ = nullptr;
}

} // namespace tovrik
