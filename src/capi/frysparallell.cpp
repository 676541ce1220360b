#include "frysparallell.h"

#include <optional>
#include <system_error>

#include "../threads.h"

namespace tovrik {
namespace {

bool paaFlereTraader(Run& run, int deltakere)
{
    std::optional<ThreadedShelves> hjelpere;
    try {
        hjelpere.emplace(run, deltakere);
    } catch (const std::system_error&) {
        // Too few threads: the run goes on the caller's thread alone.
        ShelfStepper alle;
        return run.run(alle);
    }
    return run.run(*hjelpere);
}

bool paaEnTraad(Run& run, int)
{
    ShelfStepper alle;
    return run.run(alle);
}

} // namespace

std::int32_t frysTunnelParallell(modell& m, int traader, const Fremdrift& paaSteg)
{
    if (!m.kanKjores()) return -1;
    const int deltakere = participantsFor(traader, m.produkt.antallHOY);
    if (deltakere == 1) return m.frysTunnel(paaSteg, 1, paaEnTraad);
    return m.frysTunnel(paaSteg, deltakere, paaFlereTraader);
}

} // namespace tovrik
