// The built-in packaging materials and a face's resistance from its layers.
#include <algorithm>

#include "scenario.h"

namespace tovrik::scenario {

// Each conductivity is the one its source gives, at the temperature it names; a
// material whose sources give only a wide range (corrugated and solid board, PET film)
// is left out, and is given by its conductivity (ledningsevne) instead.
const std::vector<PackMaterial>& packMaterials()
{
    static const std::vector<PackMaterial> materials = {
        {"polyethylene", 0.33,
         "low-density polyethylene at room temperature: Electronics Cooling, technical data, vol. 7 no. 2, "
         "'Thermal conductivity of unfilled plastics', as tabulated by C-Therm "
         "(ctherm.com/resources/newsroom/blog/the-thermal-conductivity-of-unfilled-plastics/)"},
        {"aluminium foil", 237,
         "pure aluminium at 300 K: Incropera, DeWitt, Bergman and Lavine, Fundamentals of Heat and Mass "
         "Transfer, Table A.1"},
        {"expanded polystyrene", 0.038,
         "EPS of 15 kg/m³: British Plastics Federation EPS Group, 'Thermal properties of EPS' "
         "(www.eps.co.uk/applications/thermal_properties_of_eps.html)"},
        {"still air", 0.0230,
         "air at -18 °C: Earle, Unit Operations in Food Processing, appendix 6, from Fishenden and Saunders, "
         "An Introduction to Heat Transfer (nzifst.org.nz/resources/unitoperations/appendix6.htm); conduction "
         "only, for a gap too thin for the air in it to circulate"},
    };
    return materials;
}

const PackMaterial* findPackMaterial(std::string_view name)
{
    const std::vector<PackMaterial>& materials = packMaterials();
    const auto found =
        std::find_if(materials.begin(), materials.end(), [name](const PackMaterial& m) { return m.name == name; });
    return found == materials.end() ? nullptr : &*found;
}

double layerResistance(const PackLayer& layer)
{
    const double conducted = layer.tykkelse > 0 ? layer.tykkelse / layer.ledningsevne : 0;
    return conducted + layer.kontakt;
}

double faceResistance(const std::vector<PackLayer>& layers)
{
    double total = 0;
    for (const PackLayer& layer : layers) total += layerResistance(layer);
    return total;
}

} // namespace tovrik::scenario
