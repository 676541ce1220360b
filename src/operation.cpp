#include "operation.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "batch_operation.h"
#include "push_operation.h"

namespace tovrik {

OperationSettings& OperationSettings::set(std::string name, double value)
{
    values_.emplace_back(std::move(name), value);
    return *this;
}

double OperationSettings::number(std::string_view name) const
{
    const auto found = std::find_if(values_.begin(), values_.end(), [&](const auto& v) { return v.first == name; });
    if (found == values_.end()) throw std::invalid_argument("the operation needs a setting named " + std::string(name));
    return found->second;
}

namespace {

// The kinds by name, the built-in ones first; a lock, since runs on several threads
// make operations while a host may register one.
struct Registry {
    std::mutex lock;
    std::vector<std::pair<std::string, OperationMaker>> kinds;

    Registry()
    {
        kinds.emplace_back("batch", [](const OperationSettings&) { return std::make_unique<BatchOperation>(); });
        kinds.emplace_back("push-through", [](const OperationSettings& s) {
            return std::make_unique<PushThroughOperation>(pushThroughOf(s));
        });
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void registerOperation(std::string name, OperationMaker make)
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& kind : r.kinds) {
        if (kind.first == name) throw std::invalid_argument("an operation named " + name + " is registered already");
    }
    r.kinds.emplace_back(std::move(name), std::move(make));
}

std::unique_ptr<Operation> makeOperation(std::string_view name, const OperationSettings& settings)
{
    Registry& r = registry();
    OperationMaker make;
    {
        const std::lock_guard<std::mutex> hold(r.lock);
        const auto found = std::find_if(r.kinds.begin(), r.kinds.end(), [&](const auto& k) { return k.first == name; });
        if (found == r.kinds.end()) throw std::invalid_argument("no operation is named " + std::string(name));
        make = found->second;
    }
    return make(settings);
}

std::vector<std::string> operationNames()
{
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    std::vector<std::string> names;
    for (const auto& kind : r.kinds) names.push_back(kind.first);
    return names;
}

} // namespace tovrik
