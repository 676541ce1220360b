#include "foods.h"

#include <algorithm>

namespace tovrik {
namespace {

// Composition per 100 g as mass fractions, rounded to 0.001 (the carbohydrate is the
// total less the fibre, which the data count inside it); the freezing point in kelvin
// from the degrees Celsius of the table.
constexpr Food list[] = {
    {"beef_lean", "Beef, round, lean only, raw", {0.730, 0.220, 0.038, 0.000, 0.000, 0.012}, 271.45,
     "USDA FoodData Central, SR Legacy: Beef, round, lean only, raw; freezing point of lean sirloin, ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"beef_mince", "Beef, ground, 80 % lean meat / 20 % fat, raw", {0.620, 0.172, 0.200, 0.000, 0.000, 0.008}, 0,
     "USDA FoodData Central, SR Legacy: Beef, ground, 80 % lean meat / 20 % fat, raw; freezing point estimated (Pham 1996)"},
    {"pork_loin", "Pork, fresh, loin, lean only, raw", {0.723, 0.214, 0.053, 0.000, 0.000, 0.010}, 0,
     "USDA FoodData Central, SR Legacy: Pork, fresh, loin, lean only, raw; freezing point estimated (Pham 1996)"},
    {"lamb_leg", "Lamb, leg, lean only, raw", {0.737, 0.206, 0.046, 0.000, 0.000, 0.011}, 271.25,
     "USDA FoodData Central, SR Legacy: Lamb, leg, lean only, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"chicken_breast", "Chicken, broilers or fryers, breast, meat only, raw", {0.750, 0.230, 0.010, 0.000, 0.000, 0.010}, 270.35,
     "USDA FoodData Central, SR Legacy: Chicken, broilers or fryers, breast, meat only, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"turkey_breast", "Turkey, breast, meat only, raw", {0.740, 0.237, 0.013, 0.000, 0.000, 0.010}, 0,
     "USDA FoodData Central, SR Legacy: Turkey, breast, meat only, raw; freezing point estimated (Pham 1996)"},
    {"cod", "Fish, cod, Atlantic, raw", {0.806, 0.176, 0.007, 0.000, 0.000, 0.011}, 270.95,
     "USDA FoodData Central, SR Legacy: Fish, cod, Atlantic, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"haddock", "Fish, haddock, raw", {0.794, 0.189, 0.005, 0.000, 0.000, 0.012}, 270.95,
     "USDA FoodData Central, SR Legacy: Fish, haddock, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"salmon", "Fish, salmon, Atlantic, farmed, raw", {0.649, 0.204, 0.134, 0.000, 0.000, 0.013}, 270.95,
     "USDA FoodData Central, SR Legacy: Fish, salmon, Atlantic, farmed, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"herring", "Fish, herring, Atlantic, raw", {0.717, 0.179, 0.090, 0.000, 0.000, 0.014}, 270.95,
     "USDA FoodData Central, SR Legacy: Fish, herring, Atlantic, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"shrimp", "Crustaceans, shrimp, raw", {0.759, 0.201, 0.017, 0.009, 0.000, 0.014}, 270.95,
     "USDA FoodData Central, SR Legacy: Crustaceans, shrimp, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"mussels", "Mollusks, mussel, blue, raw", {0.806, 0.119, 0.022, 0.037, 0.000, 0.016}, 0,
     "USDA FoodData Central, SR Legacy: Mollusks, mussel, blue, raw; freezing point estimated (Pham 1996)"},
    {"bread_white", "Bread, white, commercially prepared", {0.364, 0.082, 0.036, 0.479, 0.023, 0.016}, 0,
     "USDA FoodData Central, SR Legacy: Bread, white, commercially prepared; freezing point estimated (Pham 1996)"},
    {"bread_wholewheat", "Bread, whole-wheat, commercially prepared", {0.386, 0.123, 0.034, 0.376, 0.060, 0.021}, 0,
     "USDA FoodData Central, SR Legacy: Bread, whole-wheat, commercially prepared; freezing point estimated (Pham 1996)"},
    {"peas", "Peas, green, raw", {0.792, 0.054, 0.004, 0.090, 0.051, 0.009}, 272.55,
     "USDA FoodData Central, SR Legacy: Peas, green, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"green_beans", "Beans, snap", {0.903, 0.018, 0.001, 0.037, 0.034, 0.007}, 272.45,
     "ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3 (composition from USDA data, carbohydrate less fibre; initial freezing point measured)"},
    {"carrots", "Carrots", {0.878, 0.010, 0.002, 0.071, 0.030, 0.009}, 271.75,
     "ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3 (composition from USDA data, carbohydrate less fibre; initial freezing point measured)"},
    {"broccoli", "Broccoli", {0.906, 0.030, 0.003, 0.022, 0.030, 0.009}, 272.55,
     "ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3 (composition from USDA data, carbohydrate less fibre; initial freezing point measured)"},
    {"spinach", "Spinach, raw", {0.914, 0.029, 0.004, 0.014, 0.022, 0.017}, 272.85,
     "USDA FoodData Central, SR Legacy: Spinach, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"sweet_corn", "Corn, sweet, yellow", {0.760, 0.032, 0.012, 0.163, 0.027, 0.006}, 272.55,
     "ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3 (composition from USDA data, carbohydrate less fibre; initial freezing point measured)"},
    {"potato", "Potatoes, flesh and skin, raw", {0.793, 0.020, 0.001, 0.154, 0.021, 0.011}, 272.55,
     "USDA FoodData Central, SR Legacy: Potatoes, flesh and skin, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"strawberries", "Strawberries, raw", {0.909, 0.007, 0.003, 0.057, 0.020, 0.004}, 272.35,
     "USDA FoodData Central, SR Legacy: Strawberries, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"raspberries", "Raspberries, raw", {0.857, 0.012, 0.007, 0.054, 0.065, 0.005}, 272.55,
     "USDA FoodData Central, SR Legacy: Raspberries, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"blueberries", "Blueberries, raw", {0.842, 0.007, 0.003, 0.121, 0.024, 0.003}, 271.55,
     "USDA FoodData Central, SR Legacy: Blueberries, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"cherries", "Cherries, sweet, raw", {0.821, 0.011, 0.002, 0.140, 0.021, 0.005}, 271.35,
     "USDA FoodData Central, SR Legacy: Cherries, sweet, raw; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"ice_cream", "Ice creams, vanilla", {0.610, 0.035, 0.110, 0.229, 0.007, 0.009}, 267.55,
     "USDA FoodData Central, SR Legacy: Ice creams, vanilla; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"cheddar", "Cheese, cheddar", {0.368, 0.249, 0.331, 0.013, 0.000, 0.039}, 260.25,
     "USDA FoodData Central, SR Legacy: Cheese, cheddar; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"milk", "Milk, whole, 3.25 % milkfat", {0.881, 0.032, 0.033, 0.047, 0.000, 0.007}, 272.55,
     "USDA FoodData Central, SR Legacy: Milk, whole, 3.25 % milkfat; freezing point ASHRAE Handbook - Refrigeration, Thermal Properties of Foods, table 3"},
    {"lasagne", "Lasagna with meat and sauce, frozen entree", {0.690, 0.080, 0.065, 0.138, 0.014, 0.013}, 0,
     "USDA FoodData Central, SR Legacy: Lasagna with meat and sauce, frozen entree; freezing point estimated (Pham 1996)"},
    {"pizza", "Pizza, cheese topping, regular crust, frozen, cooked", {0.480, 0.100, 0.090, 0.285, 0.020, 0.025}, 0,
     "USDA FoodData Central, SR Legacy: Pizza, cheese topping, regular crust, frozen, cooked; freezing point estimated (Pham 1996)"},
};

} // namespace

std::span<const Food> foods()
{
    return list;
}

const Food* findFood(std::string_view name)
{
    const auto* found = std::find_if(std::begin(list), std::end(list), [name](const Food& f) { return f.name == name; });
    return found == std::end(list) ? nullptr : found;
}

} // namespace tovrik
