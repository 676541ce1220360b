// A whole run with the shelves of the tunnel on separate threads. The shelves are
// separate air streams: the air of a shelf passes that shelf of every trolley in
// turn and meets no other shelf, so within one step the shelves can be stepped at
// the same time.
#ifndef TOVRIK_FRYSPARALLELL_H
#define TOVRIK_FRYSPARALLELL_H

#include <cstdint>

#include "frysprodukt.h"

namespace tovrik {

// Runs the tunnel of `m` as m.frysTunnel(paaSteg) does, to the same bit in every table
// (work tables included), with its shelves on up to `traader` threads, the caller's
// thread among them: fewer than 1 counts as 1, more than there are shelves as one
// thread per shelf, and with one no thread is started. Every thread steps its shelves
// in trolley order in work tables of its own, the caller's thread in the model's; all
// threads end a step before the stop test over all products decides on the next, so
// nothing is written beyond the final step. `paaSteg` is called on the
// caller's thread, once per computed step. Returns what m.frysTunnel returns. Nothing
// else may use `m` during the run.
std::int32_t frysTunnelParallell(modell& m, int traader, const Fremdrift& paaSteg = {});

} // namespace tovrik

#endif
