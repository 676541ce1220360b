// What the refrigeration plant around the tunnel ([anlegg]) did in a run: its air
// temperatures, coil duty and loads step by step, whether it held its set point, and
// the energy it used. A batch's over the whole run; push-through's over the steady
// (last) cycle.
#ifndef TOVRIK_SCENARIO_REFRIGERATION_RESULTS_H
#define TOVRIK_SCENARIO_REFRIGERATION_RESULTS_H

#include <vector>

namespace tovrik::scenario {

// One value a step, at the step's end: temperatures K, heat flows W averaged over it.
struct RefrigerationSeries {
    std::vector<double> seconds; // since the run's start, or the cycle's
    std::vector<double> supply;
    std::vector<double> returnAir;
    std::vector<double> evaporating; // NaN while the coil defrosts
    std::vector<double> duty;
    std::vector<double> available; // the compressor's capacity at the evaporating temperature
    std::vector<double> productLoad;
    std::vector<double> fanLoad;
    std::vector<double> trolleyLoad;
    std::vector<double> infiltrationLoad;
    std::vector<double> defrostLoad;
};

// Heat over the run (or cycle), J, by where it came from, and the coil's duty.
struct RefrigerationLoads {
    double products = 0;
    double fans = 0;
    double trolleys = 0;
    double infiltration = 0;
    double defrost = 0;
    double coil = 0;
};

struct RefrigerationResults {
    double setPoint = 0; // K, tunnel.temp
    bool heldThroughout = true;
    double secondsNotHeld = 0; // s in which the supply air was warmer than the set point
    double firstNotHeld = -1;  // s at which it first was; -1 when never
    double lowestSupply = 0;
    double highestSupply = 0;
    double finalSupply = 0; // the supply air of the last step, K
    double lowestEvaporating = 0;
    double highestEvaporating = 0;
    double compressorUse = 0;   // the coil's duty over the capacity available, while not defrosting
    double secondsDefrosting = 0;
    RefrigerationLoads loads;
    double compressorEnergy = 0; // kWh
    double fanEnergy = 0;        // kWh
    double defrostEnergy = 0;    // kWh
    double totalEnergy = 0;      // kWh
    double productMass = 0;      // kg frozen in the run, or leaving in the cycle
    double energyPerTonne = 0;   // kWh/t
    RefrigerationSeries series;
};

} // namespace tovrik::scenario

#endif
