// A model with only the grid of a product built, for the tests of the grid and of what
// reads it.
#ifndef TOVRIK_TESTS_TESTGRID_H
#define TOVRIK_TESTS_TESTGRID_H

#include <memory>

#include "frysprodukt.h"

namespace tovrik::test {

// Builds the grid of a product Hoyde x Bredde on nodeh x nodeb nodes, as the set-up does.
inline std::unique_ptr<modell> grid(double Hoyde, double Bredde, int nodeh, int nodeb)
{
    auto m = nyModell();
    m->produkt.Hoyde = Hoyde;
    m->produkt.Bredde = Bredde;
    m->produkt.nodeh = nodeh;
    m->produkt.nodeb = nodeb;
    m->frysNodenettverk(nodeh, nodeb, 1);
    m->frysKontrollvolumflater(nodeh, nodeb);
    return m;
}

} // namespace tovrik::test

#endif
