// The default tunnel of the benchmarks and the run tests, with a choice of counts.
#ifndef TOVRIK_TEST_DEFAULT_TUNNEL_H
#define TOVRIK_TEST_DEFAULT_TUNNEL_H

#include "frysprodukt.h"

namespace tovrik::test {

// Tunnel 1.2 m x 2.2 m, constant supply air at 238.15 K; product 0.40 m x 0.10 m x
// 0.60 m at 1050 kg/m3 from 278.15 K to 255.15 K; 16 products side by side; air
// 4.0 m/s past every product.
inline void setDefaultTunnel(modell& m, int vogner = 6, int hyller = 8)
{
    std::int32_t feil = 0;
    m.frys("A", 1.2, &feil);
    m.frys("B", 2.2, &feil);
    m.frys("C", 0, &feil);
    m.frys("D", 238.15, &feil);
    m.frys("E", 1.45, &feil);
    m.frys("F", 1005, &feil);
    m.frys("H", 0.40, &feil);
    m.frys("I", 0.10, &feil);
    m.frys("J", 0.60, &feil);
    m.frys("K", 1050, &feil);
    m.frys("L", 278.15, &feil);
    m.frys("M", 255.15, &feil);
    m.frys("P", 0.02, &feil);
    m.frys("Q", 0.02, &feil);
    m.frys("R", 0.03, &feil);
    m.frysINT("G", vogner, &feil);
    m.frysINT("O", hyller, &feil);
    m.frysINT("N", 16, &feil);
    for (int v = 0; v < maksVogner; ++v) {
        for (int h = 0; h < maksHyller; ++h) m.frysHASTIGHET("C", v, h, 4.0, &feil);
    }
}

} // namespace tovrik::test

#endif
