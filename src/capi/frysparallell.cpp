/*
 * Hands modell::frysTunnel a runner that steps shelves on threads.
 */
#include "frysparallell.h"

#include "../threads.h"

namespace tovrik {

std::int32_t frysTunnelParallell(modell& m, int traader, const Fremdrift& paaSteg)
{
    // Keeps antallHOY within 0..10 before participantsFor uses it.
    if (!m.kanKjores()) return -1;
    return m.frysTunnel(paaSteg, participantsFor(traader, m.produkt.antallHOY), runOnThreads);
}

} // namespace tovrik
