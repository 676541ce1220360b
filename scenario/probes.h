// The probes of a scenario ([[maalepunkt]]): each entry made into the points it stands
// for, one a product, with the name its series goes by, and the two points of a
// product that its quality figures are read at.
#ifndef TOVRIK_SCENARIO_PROBES_H
#define TOVRIK_SCENARIO_PROBES_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "scenario/scenario.h"

namespace tovrik::scenario {

// A point of a product, m: its depth below the top face, its distance from the first
// side face and its distance along the length, from the face the air meets first.
using ProductPoint = std::array<double, 3>;

// The geometric centre of the product.
ProductPoint centreOf(const ProduktSettings& product);
// The point of the surface nearest the centre: the middle of the top face where the
// product is no taller than it is wide, otherwise the middle of the first side face.
ProductPoint surfaceOf(const ProduktSettings& product);
// The least distance from the surface to the centre, m: half the smaller of the height
// and the width.
double centreDepth(const ProduktSettings& product);

// The point of probe entry `probe`: its place (sted) or its position, halfway along
// the length where it gives none. The entry must have passed the checks.
ProductPoint pointOf(const Probe& probe, const ProduktSettings& product);

// The name of entry `index`: its navn, else its place, else "probe<index>".
std::string probeName(const Probe& probe, std::size_t index);

// One probe as a run records it: the entry it comes from, its name, its product and
// its point.
struct ProbePoint {
    std::size_t entry = 0;
    std::string name;
    int vogn = 0;
    int hylle = 0;
    ProductPoint point{};
};

// The probes of entry `index`, `probe`, in a tunnel of `product`: trolley by trolley,
// shelf by shelf.
std::vector<ProbePoint> entryPoints(const Probe& probe, std::size_t index, const ProduktSettings& product);

// Every probe of `scenario`, entry by entry and, within one, trolley by trolley and
// shelf by shelf. The scenario must have passed the checks.
std::vector<ProbePoint> probePoints(const Scenario& scenario);

// How many probes the entries of `scenario` stand for, each entry once for every
// product it names; a trolley or shelf outside the tunnel counts none.
std::size_t probeCount(const Scenario& scenario);

// How many probes a batch's recording of `scenario` keeps: its own and, where it names
// any, the centre and surface of every product for the quality figures.
std::size_t recordedProbeCount(const Scenario& scenario);

} // namespace tovrik::scenario

#endif
