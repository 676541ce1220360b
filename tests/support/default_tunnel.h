// The built-in default tunnel of the scenario layer, with a choice of counts, for the
// tests and benchmarks of the model.
#ifndef TOVRIK_TEST_DEFAULT_TUNNEL_H
#define TOVRIK_TEST_DEFAULT_TUNNEL_H

#include "frysprodukt.h"
#include "scenario/model_link.h"

namespace tovrik::test {

inline void setDefaultTunnel(modell& m, int vogner = 6, int hyller = 8)
{
    scenario::Scenario s;
    s.produkt.antallVogner = vogner;
    s.produkt.antallHOY = hyller;
    scenario::applyTo(s, m);
}

} // namespace tovrik::test

#endif
