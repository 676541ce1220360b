// Applying a checked scenario to a model through its setters.
#include <cstdint>
#include <stdexcept>

#include <fmt/format.h>

#include "keys.h"

namespace tovrik::scenario {

using namespace detail;

void applyTo(const Scenario& scenario, tovrik::modell& m)
{
    std::int32_t feil = 0;
    const auto check = [&feil](const Setting* s) {
        if (feil != 0) {
            throw std::logic_error(fmt::format("the model refused {} (status {}): the scenario was not validated",
                                               s ? dotted(s->table, s->key) : "an air speed", feil));
        }
    };
    for (const Setting& s : settings()) {
        if (s.setter == Setting::Setter::frys) {
            m.frys(s.id, valueOf(s, scenario), &feil);
        } else if (s.setter == Setting::Setter::frysINT) {
            m.frysINT(s.id, countValue(s, scenario), &feil);
        }
        check(&s);
    }
    const VarmeovergangSettings& v = scenario.varmeovergang;
    m.konveksjon = {static_cast<tovrik::Varmeovergang>(v.valg), v.verdi, v.faktor};
    const BeregningSettings& b = scenario.beregning;
    m.styring = {static_cast<tovrik::Stegvalg>(b.valg), b.toleranse, b.lengsteSteg};
    // Every slot, so that no speed of an earlier scenario stays in the model.
    for (int vogn = 0; vogn < tovrik::maksVogner; ++vogn) {
        for (int hylle = 0; hylle < tovrik::maksHyller; ++hylle) {
            m.frysHASTIGHET("C", vogn, hylle, speedAt(scenario, vogn, hylle), &feil);
            check(nullptr);
        }
    }
}

} // namespace tovrik::scenario
