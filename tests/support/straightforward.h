// The product step and the run in their straightforward form: each link's
// conductivity from two evaluations of the curve, every table filled as the model
// first did it. The tests hold the model's faster forms against these, bit for bit.
#ifndef TOVRIK_TEST_STRAIGHTFORWARD_H
#define TOVRIK_TEST_STRAIGHTFORWARD_H

#include "frysprodukt.h"

namespace tovrik::test::rettFram {

void frysKonduktivitetsTabeller(modell& m, int vogn, int hylle, int steg);
void finnTempFelt(modell& m, int vogn, int hylle, int steg);
void VarmestromUT(modell& m, int vogn, int hylle, int steg);
void simProduktFrys(modell& m, int vogn, int hylle, int steg);
// The whole run as modell::frysTunnel does it, without a progress callback.
std::int32_t frysTunnel(modell& m);

} // namespace tovrik::test::rettFram

#endif
