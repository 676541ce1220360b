// The product model from composition: its inverse against its own forward curve, its
// heat capacity against its enthalpy, pure water against published properties, and
// the food list's freezing points against the estimate.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "composition.h"
#include "foods.h"

namespace {

using tovrik::Composition;
using tovrik::CompositionModel;

constexpr double kelvin = 273.15;

double nextUp(double T)
{
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(T) + 1);
}

CompositionModel modelOf(const char* name, double density = 1000)
{
    const tovrik::Food* food = tovrik::findFood(name);
    EXPECT_NE(food, nullptr) << name;
    const double tf = food->freezingPoint != 0 ? food->freezingPoint : tovrik::estimatedFreezingPoint(food->composition);
    return CompositionModel(food->composition, tf, density);
}

// Foods of every kind: lean meat, fish, a fat dairy product, a dry bakery product and
// a vegetable with its freezing point just below 0 C.
const char* const someFoods[] = {"beef_lean", "cod", "ice_cream", "bread_white", "spinach", "cheddar"};

// Temperatures from -40 to 100 C, crowded about each food's freezing point, where the
// curve bends hardest.
std::vector<double> temperaturesAround(double tf)
{
    std::vector<double> T;
    for (double t = -40; t <= 100; t += 0.37) T.push_back(kelvin + t);
    for (double d : {1e-9, 1e-6, 1e-3, 0.01, 0.1, 0.5}) {
        T.push_back(tf - d);
        T.push_back(tf + d);
    }
    T.push_back(tf);
    return T;
}

TEST(CompositionModel, TheEnthalpyOfATemperatureComesBackToTheLastBit)
{
    for (const char* name : someFoods) {
        SCOPED_TRACE(name);
        const CompositionModel m = modelOf(name, 1043.5);
        for (double T : temperaturesAround(m.freezingPoint())) {
            SCOPED_TRACE(T);
            const double H = m.enthalpy(T);
            const double back = m.temperature(H);
            EXPECT_EQ(m.enthalpy(back), H);
            EXPECT_NEAR(back, T, 1e-9);
        }
    }
}

// Any enthalpy, not only one the curve gives: the result is where the curve crosses it.
TEST(CompositionModel, TheTemperatureOfAnyEnthalpyIsWhereTheCurveCrossesIt)
{
    for (const char* name : someFoods) {
        SCOPED_TRACE(name);
        const CompositionModel m = modelOf(name, 980);
        const double lowest = m.enthalpy(233.15), highest = m.enthalpy(373.15);
        for (int k = 0; k <= 2000; ++k) {
            const double H = lowest + (highest - lowest) * k / 2000 * 0.999999937;
            const double T = m.temperature(H);
            SCOPED_TRACE(H);
            EXPECT_LE(m.enthalpy(T), H);
            EXPECT_GT(m.enthalpy(nextUp(T)), H);
        }
    }
}

TEST(CompositionModel, TheInverseKeepsToItsEndsAndPassesNaN)
{
    const CompositionModel m = modelOf("cod");
    EXPECT_EQ(m.temperature(-1e30), 73.15);
    EXPECT_EQ(m.temperature(1e30), 473.15);
    EXPECT_EQ(m.temperature(INFINITY), 473.15);
    EXPECT_TRUE(std::isnan(m.temperature(NAN)));
}

// The apparent heat capacity is the derivative of the enthalpy: a central difference
// of 1 mK agrees to 1e-5 away from the kink at the freezing point, above and below it.
TEST(CompositionModel, TheHeatCapacityIsTheSlopeOfTheEnthalpy)
{
    for (const char* name : someFoods) {
        SCOPED_TRACE(name);
        const CompositionModel m = modelOf(name);
        for (double T : temperaturesAround(m.freezingPoint())) {
            if (std::fabs(T - m.freezingPoint()) < 0.01) continue;
            SCOPED_TRACE(T);
            const double d = 1e-3;
            const double slope = (m.specificEnthalpy(T + d) - m.specificEnthalpy(T - d)) / (2 * d);
            EXPECT_NEAR(m.specificHeatCapacity(T), slope, 1e-5 * slope);
        }
    }
}

// No ice above the initial freezing point, more of it the colder the product, and
// never the bound water: at -40 C a lean fish has frozen most of its water.
TEST(CompositionModel, IceFormsBelowTheFreezingPointAndLeavesTheBoundWater)
{
    for (const char* name : someFoods) {
        SCOPED_TRACE(name);
        const tovrik::Food& food = *tovrik::findFood(name);
        const CompositionModel m = modelOf(name);
        EXPECT_EQ(m.iceFraction(m.freezingPoint()), 0);
        EXPECT_EQ(m.iceFraction(m.freezingPoint() + 5), 0);
        double previous = 0;
        for (double t = m.freezingPoint() - kelvin - 0.01; t >= -40; t -= 0.5) {
            const double ice = m.iceFraction(kelvin + t);
            EXPECT_GT(ice, previous);
            EXPECT_LT(ice, food.composition.water - 0.4 * food.composition.protein);
            previous = ice;
        }
    }
    // Cod, 80.6 % water and 2.2 C freezing depression: 84 % of its water is ice at -20 C
    // (Riedel's calorimetry of cod gives 0.84 of the water frozen there; ASHRAE
    // Handbook - Refrigeration, "Thermal Properties of Foods").
    const CompositionModel cod = modelOf("cod");
    EXPECT_NEAR(cod.iceFraction(kelvin - 20) / 0.806, 0.84, 0.03);
}

// Pure water, its freezing point a hundredth of a kelvin below 0 C, against published
// values: liquid at 20 C, c_p 4182 J/(kg K) and k 0.598 W/(m K) (NIST Chemistry
// WebBook, saturated water); ice at -20 C, k 2.4 W/(m K) (Hobbs, Ice Physics, 1974);
// and from liquid at 0 C to ice at -40 C, the latent heat 333.6 kJ/kg and the ice's
// heat 2.0 kJ/(kg K) x 40 K give off about 412 kJ/kg.
TEST(CompositionModel, PureWaterHasTheWatersAndTheIcesProperties)
{
    const CompositionModel water(Composition{.water = 1}, kelvin - 0.01, 1000);
    EXPECT_NEAR(water.specificHeatCapacity(kelvin + 20), 4182, 0.005 * 4182);
    EXPECT_NEAR(water.conductivity(kelvin + 20), 0.598, 0.02 * 0.598);
    EXPECT_NEAR(water.conductivity(kelvin - 20), 2.4, 0.03 * 2.4);
    EXPECT_NEAR(water.specificEnthalpy(kelvin) - water.specificEnthalpy(kelvin - 40), 412e3, 0.02 * 412e3);
}

TEST(Foods, EveryFoodHasANameAFreezingPointAndFractionsThatAddUpToOne)
{
    EXPECT_GE(tovrik::foods().size(), 25u);
    for (const tovrik::Food& f : tovrik::foods()) {
        SCOPED_TRACE(std::string(f.name));
        EXPECT_EQ(tovrik::findFood(f.name), &f);
        EXPECT_NEAR(tovrik::fractionSum(f.composition), 1, 0.001);
        EXPECT_FALSE(f.source.empty());
        const double tf = f.freezingPoint != 0 ? f.freezingPoint : tovrik::estimatedFreezingPoint(f.composition);
        EXPECT_GE(tf, tovrik::freezingPointLowest);
        EXPECT_LE(tf, tovrik::freezingPointHighest);
    }
    EXPECT_EQ(tovrik::findFood("Cod"), nullptr);
    EXPECT_EQ(tovrik::findFood(""), nullptr);
}

// Pham's estimate against the measured initial freezing points of the list's meats and
// fish (ASHRAE Handbook - Refrigeration, "Thermal Properties of Foods", table 3): within
// 0.8 K, the scatter of the published measurements of one kind of food.
TEST(Foods, TheEstimatedFreezingPointOfMeatAndFishIsNearTheMeasuredOne)
{
    for (const char* name : {"beef_lean", "lamb_leg", "chicken_breast", "cod", "haddock", "salmon", "herring", "shrimp"}) {
        SCOPED_TRACE(name);
        const tovrik::Food& f = *tovrik::findFood(name);
        EXPECT_NEAR(tovrik::estimatedFreezingPoint(f.composition), f.freezingPoint, 0.8);
    }
}

} // namespace
