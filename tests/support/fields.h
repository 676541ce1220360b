// Temperature fields that reach every piece of the property curves, for comparing
// two forms of a computation that reads them.
#ifndef TOVRIK_TEST_FIELDS_H
#define TOVRIK_TEST_FIELDS_H

#include <vector>

#include "frysprodukt.h"

namespace tovrik::test {

using Felt = double[maksRader][maksKolonner];

// Kelvin temperatures from 330 K down to 123 K: inside every piece of the enthalpy,
// heat-capacity and conductivity curves, and at each breakpoint the doubles nearest
// to it on either side (exactly on it where a kelvin value converts to it exactly).
std::vector<double> coveringTemperatures();

// Every node of `felt` from the list, neighbours far apart in it: node number n
// (row-major) takes entry (forskyvning + 7 n) modulo the length of the list.
void fillField(Felt& felt, const std::vector<double>& temperaturer, int forskyvning);

// The ring nodes of `felt` at one temperature.
void fillRing(Felt& felt, double temp);

// A model on the run's grid with the default tunnel's parameters (2 trolleys, 3
// shelves) and its set-up done, every work table scribbled with values that no step
// computes, so that an entry a step should leave alone shows when it does not.
std::unique_ptr<modell> preparedModel();

} // namespace tovrik::test

#endif
