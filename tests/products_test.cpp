// A product by the name of a food or by its composition: reading and writing it, its
// checks, the product a scenario freezes, its run on the enthalpy-preserving scheme
// and the sweeps that vary it.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "scenario/formats.h"
#include "scenario/product_properties.h"
#include "scenario/products.h"
#include "scenario/run.h"
#include "scenario/scenario.h"
#include "scenario/sweep.h"
#include "support/parts.h"

namespace {

using tovrik::test::batchOf;
using tovrik::scenario::Message;
using tovrik::scenario::ProductChoice;
using tovrik::scenario::Scenario;

Scenario parsed(const std::string& text)
{
    const tovrik::scenario::ParsedScenario p = tovrik::scenario::parseScenario(text, "s.toml");
    EXPECT_TRUE(p.scenario) << (p.messages.empty() ? "" : tovrik::scenario::describe(p.messages[0]));
    return p.scenario.value_or(Scenario{});
}

Scenario withComposition(double vann, double protein, double fett, double karbohydrat = 0, double fiber = 0,
                         double aske = 0.01)
{
    Scenario s;
    s.sammensetning = {vann, protein, fett, karbohydrat, fiber, aske, 0};
    return s;
}

// A thin product in cold air: a short run.
Scenario thin(Scenario s)
{
    s.tunnel.temp = 233.15;
    s.produkt.Hoyde = 0.02;
    s.produkt.Bredde = 0.2;
    s.produkt.antallVogner = 2;
    s.produkt.antallHOY = 2;
    s.produkt.antallPro = 4;
    return s;
}

TEST(Products, AFoodOrACompositionReadsAndWritesBackToTheSameScenario)
{
    const Scenario food = parsed("[produkt]\nmatvare = \"cod\"\n");
    EXPECT_EQ(food.produkt.matvare, "cod");
    const Scenario own = parsed("[sammensetning]\nvann = 0.74\nprotein = 0.2\nfett = 0.05\naske = 0.01\n"
                                "frysepunkt = 271.2\n");
    EXPECT_EQ(own.sammensetning.vann, 0.74);
    EXPECT_EQ(own.sammensetning.frysepunkt, 271.2);
    Scenario odd = food;
    odd.produkt.matvare = "a \"quoted\" \\ name\t";
    for (const Scenario& s : {food, own, odd}) {
        const tovrik::scenario::ParsedScenario back = tovrik::scenario::parseScenario(tovrik::scenario::toToml(s), "s");
        ASSERT_TRUE(back.scenario) << tovrik::scenario::toToml(s);
        EXPECT_EQ(*back.scenario, s);
        const tovrik::scenario::ParsedScenario json =
            tovrik::scenario::scenarioFromJson(tovrik::scenario::scenarioJson(s), "s.json");
        ASSERT_TRUE(json.scenario);
        EXPECT_EQ(*json.scenario, s);
    }
    const tovrik::scenario::ParsedScenario wrong = tovrik::scenario::parseScenario("[produkt]\nmatvare = 3\n", "s");
    ASSERT_FALSE(wrong.scenario);
    EXPECT_EQ(wrong.messages[0].key, "produkt.matvare");
    EXPECT_NE(wrong.messages[0].text.find("must be a string"), std::string::npos);
}

struct Refusal {
    const char* what;
    const char* text;
    const char* key;
    const char* says;
};

TEST(Products, ChecksRefuseWhatTheModelCannotFreezeAndSayWhy)
{
    const Refusal cases[] = {
        {"unknown food", "[produkt]\nmatvare = \"kod\"\n", "produkt.matvare", "did you mean 'cod'"},
        {"both ways", "[produkt]\nmatvare = \"cod\"\n[sammensetning]\nvann = 1.0\n", "sammensetning.vann",
         "not both"},
        {"sum short", "[sammensetning]\nvann = 0.8\nprotein = 0.1\n", "sammensetning.vann",
         "add up to 0.9, not 1 (within 0.005)"},
        {"sum over", "[sammensetning]\nvann = 0.8\nprotein = 0.2\naske = 0.006\n", "sammensetning.vann",
         "add up to 1.006"},
        {"negative fraction", "[sammensetning]\nvann = 0.9\nfett = -0.1\n", "sammensetning.fett", "0 .. 1"},
        {"freezing point alone", "[sammensetning]\nfrysepunkt = 271.0\n", "sammensetning.frysepunkt",
         "needs a composition"},
        {"freezing point above 0 C", "[produkt]\nmatvare = \"cod\"\n[sammensetning]\nfrysepunkt = 274.0\n",
         "sammensetning.frysepunkt", "253.15 .. 273.14"},
        {"no water to estimate from, all fat", "[sammensetning]\nfett = 1.0\n", "sammensetning.fett",
         "the initial freezing point cannot be estimated from a composition without water"},
        {"no water to estimate from, all protein", "[sammensetning]\nprotein = 1.0\n", "sammensetning.protein",
         "give sammensetning.vann, or the freezing point as sammensetning.frysepunkt"},
        {"too little water", "[sammensetning]\nvann = 0.01\nprotein = 0.99\n", "sammensetning.vann",
         "estimated from this composition, -461.3 °C, lies outside"},
        // Every temperature a run reaches lies where the composition's properties hold:
        // in air of -50 °C a run once froze cod's nodes to -47 °C.
        {"supply air below -40 C", "[produkt]\nmatvare = \"cod\"\n[tunnel]\ntemp = 223.15\n", "tunnel.temp",
         "the supply air is -50.00 °C, outside the -40.00 .. 100.00 °C"},
        {"supply air at -80 C", "[produkt]\nmatvare = \"cod\"\n[tunnel]\ntemp = 193.15\n", "tunnel.temp",
         "the supply air is -80.00 °C"},
        {"start below -40 C",
         "[produkt]\nmatvare = \"cod\"\nstarttemp = 230.15\nsluttemp = 228.15\n[tunnel]\ntemp = 238.15\n",
         "produkt.starttemp", "the product starts at -43.00 °C, outside"},
        {"stop above 100 C", "[produkt]\nmatvare = \"cod\"\nstarttemp = 373.15\n[tunnel]\ntemp = 373.15\n",
         "tunnel.temp", "the run would stop at 100.10 °C, outside"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const tovrik::scenario::ParsedScenario p = tovrik::scenario::parseScenario(c.text, "s.toml");
        ASSERT_TRUE(p.scenario);
        const std::vector<Message> messages = tovrik::scenario::validate(*p.scenario, p.source);
        ASSERT_FALSE(messages.empty());
        EXPECT_TRUE(tovrik::scenario::hasErrors(messages));
        const Message& m = messages[0];
        EXPECT_EQ(m.key, c.key);
        EXPECT_NE(m.text.find(c.says), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("nan"), std::string::npos) << m.text;
        EXPECT_GT(m.line, 0);
    }
    // Within the tolerance both ways, and a run in air of -40 C exactly, are accepted.
    for (const char* text : {"[sammensetning]\nvann = 0.8\nprotein = 0.195\n",
                             "[sammensetning]\nvann = 0.8\nprotein = 0.204\n",
                             "[produkt]\nmatvare = \"cod\"\nsluttemp = 243.15\n[tunnel]\ntemp = 233.15\n"}) {
        SCOPED_TRACE(text);
        const tovrik::scenario::ParsedScenario p = tovrik::scenario::parseScenario(text, "s.toml");
        ASSERT_TRUE(p.scenario);
        EXPECT_FALSE(tovrik::scenario::hasErrors(tovrik::scenario::validate(*p.scenario)));
    }
}

TEST(Products, TheProductIsTheFoodsOrTheCompositionsWithItsFreezingPoint)
{
    const ProductChoice curves = tovrik::scenario::productOf(Scenario{});
    EXPECT_EQ(curves.kind, ProductChoice::Kind::curves);
    EXPECT_NEAR(curves.freezingPoint, 273.15 - 2.2, 1e-12);

    Scenario cod;
    cod.produkt.matvare = "cod";
    const ProductChoice food = tovrik::scenario::productOf(cod);
    EXPECT_EQ(food.kind, ProductChoice::Kind::food);
    EXPECT_EQ(food.composition.vann, tovrik::scenario::findFood("cod")->composition.vann);
    EXPECT_NEAR(food.freezingPoint, 273.15 - 2.2, 1e-12);
    EXPECT_FALSE(food.estimated);
    EXPECT_EQ(tovrik::scenario::productName(food), "cod (Fish, cod, Atlantic, raw)");
    cod.sammensetning.frysepunkt = 271.0;
    EXPECT_EQ(tovrik::scenario::productOf(cod).freezingPoint, 271.0);

    // Pham's estimate for lean beef, 74 % water, 22 % protein, 1 % ash: -4.66 x 0.22/0.74
    // - 46.4 x 0.01/0.74 = -2.012 C.
    const ProductChoice own = tovrik::scenario::productOf(withComposition(0.74, 0.22, 0.03));
    EXPECT_EQ(own.kind, ProductChoice::Kind::composition);
    EXPECT_TRUE(own.estimated);
    EXPECT_NEAR(own.freezingPoint - 273.15, -2.012, 0.001);
    EXPECT_NE(tovrik::scenario::productName(own).find("water 0.74, protein 0.22, fat 0.03"), std::string::npos);

    EXPECT_GE(tovrik::scenario::foodList().size(), 25u);
    EXPECT_EQ(tovrik::scenario::nearestFood("salmn"), "salmon");
}

// A food freezes on the enthalpy-preserving scheme whatever [beregning] asks, and its
// heat removed is the enthalpy its products lost: the inverse is exact.
TEST(Products, AFoodRunsOnTheControlledSchemeAndKeepsItsEnergy)
{
    for (int valg : {0, 1, 2}) {
        SCOPED_TRACE(valg);
        Scenario s = thin(Scenario{});
        s.produkt.matvare = "beef_lean";
        s.beregning.valg = valg;
        const tovrik::scenario::RunResults r = tovrik::scenario::runScenario(s);
        EXPECT_TRUE(r.summary.frozen);
        EXPECT_TRUE(r.summary.stepping.controlled);
        EXPECT_TRUE(r.summary.stepping.composition);
        EXPECT_EQ(r.summary.product.name, "beef_lean");
        EXPECT_NEAR(batchOf(r).balance.percent, 100, 1e-6);
        const nlohmann::json j = tovrik::scenario::summaryJson(s, "s", r);
        EXPECT_EQ(j["product"]["matvare"], "beef_lean");
        EXPECT_EQ(j["product"]["kind"], "food");
        EXPECT_NEAR(j["product"]["initialFreezing_K"].get<double>(), 273.15 - 1.7, 1e-12);
    }
}

// The fixed table's stability number is the frozen product's own: on the same grid,
// step and air it goes as k / C at the coldest air, which the product's curves give.
TEST(Products, TheStabilityNumberIsTheFoodsOwn)
{
    const Scenario curves = thin(Scenario{});
    Scenario cod = curves;
    cod.produkt.matvare = "cod";
    const double air = curves.tunnel.temp;
    const auto diffusivity = [air](const Scenario& s) {
        const tovrik::scenario::ProductProperties p = tovrik::scenario::productProperties(s, {air});
        return p.conductivity[0] / (p.heatCapacity[0] * p.density[0]);
    };
    const auto stability = [](const Scenario& s) {
        return tovrik::scenario::runScenario(s).summary.stepping.stabilityNumber;
    };
    EXPECT_NEAR(stability(cod) / stability(curves), diffusivity(cod) / diffusivity(curves), 1e-12);
}

// More water, more latent heat: the same tunnel freezes a wetter product more slowly.
TEST(Products, TheWetterProductTakesLonger)
{
    std::vector<double> times;
    for (double vann : {0.6, 0.7, 0.8}) {
        const tovrik::scenario::RunResults r =
            tovrik::scenario::runScenario(thin(withComposition(vann, 0.99 - vann, 0)));
        ASSERT_TRUE(r.summary.frozen);
        times.push_back(r.summary.seconds);
    }
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);
}

TEST(Products, PropertiesOverTemperatureAreTheModelsForAFood)
{
    Scenario s;
    s.produkt.matvare = "cod";
    const tovrik::scenario::ProductProperties p =
        tovrik::scenario::productProperties(s, {233.15, 253.15, 270.0, 270.95, 278.15});
    EXPECT_EQ(p.freezingPoint, 273.15 - 2.2);
    EXPECT_NE(p.model.find("cod"), std::string::npos);
    EXPECT_NEAR(p.enthalpy[0], 0.0, 1e-6); // the reference, -40 C
    EXPECT_EQ(p.iceFraction[3], 0.0);
    EXPECT_EQ(p.iceFraction[4], 0.0);
    EXPECT_GT(p.iceFraction[1], p.iceFraction[2]);
    EXPECT_GT(p.iceFraction[2], 0.0);
    for (double d : p.density) EXPECT_EQ(d, s.produkt.Tetthet);
    // Frozen cod conducts about three times as well as unfrozen.
    EXPECT_GT(p.conductivity[1], 2.5 * p.conductivity[4]);
}

TEST(Products, ASweepVariesTheFoodOrTheWaterKeepingTheSolidsInProportion)
{
    std::string error;
    const std::optional<tovrik::scenario::Axis> foods =
        tovrik::scenario::parseVary("produkt.matvare=cod,salmon,peas", error);
    ASSERT_TRUE(foods) << error;
    const tovrik::scenario::SweepPlan byFood(Scenario{}, {*foods});
    ASSERT_EQ(byFood.size(), 3u);
    EXPECT_EQ(byFood.scenarioOf(1).produkt.matvare, "salmon");
    EXPECT_EQ(byFood.describeCombination(2), "produkt.matvare = peas");
    EXPECT_FALSE(tovrik::scenario::parseVary("produkt.matvare=cod,,peas", error));
    EXPECT_NE(error.find("empty item"), std::string::npos);
    const tovrik::scenario::SweepPlan other(Scenario{}, {*tovrik::scenario::parseVary("produkt.matvare=cod,peas", error)});
    EXPECT_NE(byFood.fingerprint(), other.fingerprint());

    const std::optional<tovrik::scenario::Axis> water = tovrik::scenario::parseVary("sammensetning.vann=0.6,0.9", error);
    ASSERT_TRUE(water) << error;
    const tovrik::scenario::SweepPlan byWater(withComposition(0.8, 0.15, 0.04, 0, 0, 0.01), {*water});
    for (std::size_t k = 0; k < byWater.size(); ++k) {
        const Scenario s = byWater.scenarioOf(k);
        SCOPED_TRACE(s.sammensetning.vann);
        const auto& c = s.sammensetning;
        EXPECT_NEAR(c.vann + c.protein + c.fett + c.karbohydrat + c.fiber + c.aske, 1, 1e-15);
        EXPECT_NEAR(c.protein / c.fett, 0.15 / 0.04, 1e-12);
        EXPECT_TRUE(tovrik::scenario::validate(s).empty());
    }
    EXPECT_NEAR(byWater.scenarioOf(0).sammensetning.protein, 0.4 * 0.75, 1e-15);
}

// The documentation's table of the built-in foods, as the list gives them.
std::string foodTable()
{
    std::string out = "| matvare | food | water | protein | fat | carbohydrate | fibre | ash | initial freezing point, °C | "
                      "source |\n|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n";
    for (const tovrik::scenario::FoodEntry& f : tovrik::scenario::foodList()) {
        const tovrik::scenario::SammensetningSettings& c = f.composition;
        const std::string tf = c.frysepunkt == 0 ? std::string("estimated") : fmt::format("{:.1f}", c.frysepunkt - 273.15);
        out += fmt::format("| `{}` | {} | {:.3f} | {:.3f} | {:.3f} | {:.3f} | {:.3f} | {:.3f} | {} | {} |\n", f.name,
                           f.description, c.vann, c.protein, c.fett, c.karbohydrat, c.fiber, c.aske, tf, f.source);
    }
    return out;
}

TEST(Products, TheDocumentedTableOfFoodsIsTheList)
{
    std::ifstream in(std::string(TOVRIK_SOURCE_DIR) + "/docs/products.md");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string begin = "<!-- foods: begin -->\n", end = "<!-- foods: end -->";
    const std::size_t from = page.find(begin), to = page.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), foodTable());
}

} // namespace
