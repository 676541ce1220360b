#include <gtest/gtest.h>

#include "frysprodukt.h"

TEST(Smoke, DefaultishRunFreezes)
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
    m->frysINT("G", 1, &feil);
    m->frysINT("O", 1, &feil);
    m->frysINT("N", 16, &feil);
    m->frysHASTIGHET("C", 0, 0, 4.0, &feil);
    EXPECT_EQ(m->frysTunnel(), 0);
    EXPECT_GT(m->simuleringstid.omganger, 2);
}
