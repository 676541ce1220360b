#include "scenario/operations.h"

#include <stdexcept>

#include "scenario/batch.h"
#include "scenario/formats.h"
#include "scenario/push_through.h"

namespace tovrik::scenario::detail {
namespace {

// Every kind, by drift.modus; the parameter table lists the same values.
const std::vector<OperationKind>& operationKinds()
{
    static const std::vector<OperationKind> all = {
        {0, true, false, batchOperation, batchBytes, runBatch, csvSeriesNames},
        {1, false, true, pushThroughOperation, pushThroughBytes, runPushThrough, csvCycleNames},
    };
    return all;
}

} // namespace

const OperationKind& operationKindOf(const Scenario& scenario)
{
    for (const OperationKind& kind : operationKinds()) {
        if (kind.modus == scenario.drift.modus) return kind;
    }
    throw std::logic_error("drift.modus names no kind of operation, which the checks refuse");
}

std::unique_ptr<tovrik::Operation> operationOf(const Scenario& scenario)
{
    return operationKindOf(scenario).make(scenario);
}

} // namespace tovrik::scenario::detail
