#include <cstdio>

#include "frysprodukt.h"

int main()
{
    auto m = tovrik::nyModell();
    std::int32_t feil = 0;
    m->frys("A", 1.2, &feil);
    m->frys("B", 2.2, &feil);
    m->frys("D", 238.15, &feil);
    m->frys("E", 1.45, &feil);
    m->frys("F", 1005, &feil);
    m->frys("H", 0.4, &feil);
    m->frys("I", 0.1, &feil);
    m->frys("J", 0.6, &feil);
    m->frys("K", 1050, &feil);
    m->frys("L", 278.15, &feil);
    m->frys("M", 255.15, &feil);
    m->frys("P", 0.02, &feil);
    m->frys("Q", 0.02, &feil);
    m->frys("R", 0.03, &feil);
    m->frysINT("G", 6, &feil);
    m->frysINT("O", 8, &feil);
    m->frysINT("N", 16, &feil);
    for (int v = 0; v < 6; ++v)
        for (int h = 0; h < 8; ++h) m->frysHASTIGHET("C", v, h, 4.0, &feil);
    const int r = m->frysTunnel();
    std::printf("result %d, final step %d, %d:%02d:%02d\n", r, m->simuleringstid.omganger,
                m->simuleringstid.Time, m->simuleringstid.Min, m->simuleringstid.Sek);
    return r;
}
