// The part of a run's results of the operation a test ran: a test that runs a batch
// reads its series and fields, one that runs a push-through tunnel its cycles. Throws
// std::bad_variant_access when the run was of the other.
#ifndef TOVRIK_TEST_PARTS_H
#define TOVRIK_TEST_PARTS_H

#include <variant>

#include "scenario/results.h"

namespace tovrik::test {

inline const scenario::BatchResults& batchOf(const scenario::RunResults& r)
{
    return std::get<scenario::BatchResults>(r.operation);
}

inline const scenario::PushThroughResults& pushOf(const scenario::RunResults& r)
{
    return std::get<scenario::PushThroughResults>(r.operation);
}

inline bool isPushThrough(const scenario::RunResults& r)
{
    return std::holds_alternative<scenario::PushThroughResults>(r.operation);
}

} // namespace tovrik::test

#endif
