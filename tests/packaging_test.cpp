// Packaging built from its layers: each face's resistance from its materials and
// thicknesses, how the report and the JSON show it, and the layers that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "report.h"
#include "scenario/formats.h"
#include "scenario/run.h"
#include "scenario/scenario.h"
#include "scenario/sweep.h"

namespace {

using tovrik::scenario::Message;
using tovrik::scenario::ParsedScenario;
using tovrik::scenario::Scenario;

// A small tunnel, one trolley of two shelves, that freezes in a few seconds of test time.
constexpr const char* smallTunnel = R"(
[produkt]
antallVogner = 1
antallHOY = 2
antallPro = 2
)";

// The top face: an air gap of 2 mm under the lid (inner height 0.102 m over a product of
// 0.1 m), 0.1 mm of polyethylene, and 4 mm of a board of 0.065 W/(m·K) with a contact
// resistance of 0.002 m²·K/W. The bottom: 1 mm of expanded polystyrene.
constexpr const char* packed = R"(
[emballasje]
indreHoyde = 0.102
[[emballasje.over]]
materiale = "polyethylene"
tykkelse = 0.0001
[[emballasje.over]]
ledningsevne = 0.065
tykkelse = 0.004
kontakt = 0.002
[[emballasje.under]]
materiale = "expanded polystyrene"
tykkelse = 0.001
)";

Scenario read(const std::string& text)
{
    const ParsedScenario parsed = tovrik::scenario::parseScenario(text, "packed.toml");
    EXPECT_TRUE(parsed.scenario.has_value()) << (parsed.messages.empty() ? "" : parsed.messages[0].text);
    return parsed.scenario.value_or(Scenario{});
}

// By hand: 0.002/0.0230 = 0.0869565217391, 0.0001/0.33 = 0.000303030303,
// 0.004/0.065 = 0.0615384615385, plus 0.002 of contact, 0.1507980135806 m²·K/W in all;
// the bottom 0.001/0.038 = 0.0263157894737.
TEST(Packaging, FaceResistanceIsTheSumOfItsLayersInTheReportAndTheJson)
{
    const Scenario s = read(std::string(smallTunnel) + packed);
    EXPECT_NEAR(s.motstand.over, 0.1507980135806, 1e-12);
    EXPECT_NEAR(s.motstand.under, 0.0263157894737, 1e-12);
    EXPECT_EQ(s.motstand.siden, Scenario{}.motstand.siden); // no layers: the [motstand] default
    ASSERT_EQ(s.emballasje.over.size(), 3u);
    EXPECT_TRUE(s.emballasje.over[0].fromFill);

    const tovrik::scenario::RunResults results = tovrik::scenario::runScenario(s);
    const std::string report = frysetunnel::formatReport(s, "packed.toml", results);
    EXPECT_NE(report.find(fmt::format("packaging  top {}, sides 0.02, bottom {} m²·K/W", s.motstand.over,
                                      s.motstand.under)),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("    top    0.150798 m²·K/W from still air under the lid 2 mm (0.023 W/(m·K)) = 0.08696; "
                          "polyethylene 0.1 mm (0.33 W/(m·K)) = 0.000303; a layer 4 mm (0.065 W/(m·K)) + contact "
                          "0.002 m²·K/W = 0.06354\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("    bottom 0.0263158 m²·K/W from expanded polystyrene 1 mm (0.038 W/(m·K)) = 0.02632\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("    sides"), std::string::npos) << report;

    const nlohmann::json j = tovrik::scenario::summaryJson(s, "packed.toml", results);
    EXPECT_TRUE(j["frozen"].get<bool>());
    EXPECT_EQ(j["packaging"]["top"]["resistance_m2K_per_W"].get<double>(), s.motstand.over);
    EXPECT_EQ(j["scenario"]["motstand"]["over"].get<double>(), s.motstand.over);
    EXPECT_EQ(j["packaging"]["top"]["layers"].size(), 3u);
    EXPECT_EQ(j["packaging"]["top"]["layers"][1]["material"], "polyethylene");
    EXPECT_EQ(j["packaging"]["bottom"]["resistance_m2K_per_W"].get<double>(), s.motstand.under);
    EXPECT_FALSE(j["packaging"].contains("sides"));
}

// The layers only make the resistances: the same resistances given directly run the
// same, to the bit, and a scenario without layers has no packaging in its JSON.
TEST(Packaging, LayersRunAsTheirResistancesGivenDirectly)
{
    const Scenario layered = read(std::string(smallTunnel) + packed);
    const Scenario direct = read(std::string(smallTunnel) + fmt::format("[motstand]\nover = {}\nunder = {}\n",
                                                                        layered.motstand.over, layered.motstand.under));
    ASSERT_EQ(direct.motstand, layered.motstand);
    nlohmann::json a = tovrik::scenario::summaryJson(layered, "s.toml", tovrik::scenario::runScenario(layered));
    const nlohmann::json b = tovrik::scenario::summaryJson(direct, "s.toml", tovrik::scenario::runScenario(direct));
    EXPECT_FALSE(b.contains("packaging"));
    a.erase("packaging");
    EXPECT_EQ(a.dump(), b.dump());
}

// Each bad layer is refused with a message that names its key; nothing runs.
TEST(Packaging, BadLayersAreRefusedNamingTheirKey)
{
    struct Case {
        const char* text;
        const char* key;
        const char* says;
    };
    const Case cases[] = {
        {"[[emballasje.over]]\nmateriale = \"polyetylene\"\ntykkelse = 0.001\n", "emballasje.over[0].materiale",
         "did you mean 'polyethylene'?"},
        {"[[emballasje.siden]]\nmateriale = \"still air\"\ntykkelse = 0\n", "emballasje.siden[0].tykkelse",
         "it must be above 0 m"},
        {"[[emballasje.siden]]\nmateriale = \"still air\"\ntykkelse = -0.001\n", "emballasje.siden[0].tykkelse",
         "it must be above 0 m"},
        {"[[emballasje.under]]\nmateriale = \"still air\"\ntykkelse = 1.5\n", "emballasje.under[0].tykkelse",
         "at most 0.35 m"},
        {"[[emballasje.under]]\nledningsevne = 0\ntykkelse = 0.001\n", "emballasje.under[0].ledningsevne",
         "it must be above 0 W/(m·K)"},
        {"[[emballasje.under]]\nledningsevne = -0.2\ntykkelse = 0.001\n", "emballasje.under[0].ledningsevne",
         "it must be above 0"},
        {"[[emballasje.under]]\nkontakt = -0.001\n", "emballasje.under[0].kontakt", "at least 0"},
        {"[[emballasje.under]]\nmateriale = \"still air\"\n", "emballasje.under[0].tykkelse", "is missing"},
        {"[[emballasje.under]]\ntykkelse = 0.001\n", "emballasje.under[0]", "needs materiale or ledningsevne"},
        {"[[emballasje.under]]\nmateriale = \"still air\"\nledningsevne = 0.02\ntykkelse = 0.001\n",
         "emballasje.under[0]", "not both"},
        {"[[emballasje.under]]\nfarge = \"brown\"\nkontakt = 0.001\n", "emballasje.under[0].farge", "unknown key"},
        {"[emballasje]\nunder = 0.02\n", "emballasje.under", "must be an array of tables"},
        {"[emballasje]\nindreHoyde = 0.09\n", "emballasje.indreHoyde", "at least the product's height"},
        {"[motstand]\nover = 0.02\n[[emballasje.over]]\nkontakt = 0.01\n", "emballasje.over", "given twice"},
        {"[motstand]\nover = 0.02\n[emballasje]\nindreHoyde = 0.11\n", "emballasje.over", "given twice"},
    };
    for (const Case& c : cases) {
        const ParsedScenario parsed = tovrik::scenario::parseScenario(c.text, "bad.toml");
        EXPECT_FALSE(parsed.scenario.has_value()) << c.text;
        ASSERT_EQ(parsed.messages.size(), 1u) << c.text << (parsed.messages.size() > 1 ? parsed.messages[1].text : "");
        const Message& m = parsed.messages[0];
        EXPECT_EQ(m.key, c.key) << c.text;
        EXPECT_NE(m.text.find(c.says), std::string::npos) << c.text << m.text;
    }
}

// A sweep may not vary what the layers made when the file was read: the resistance of a
// face built from them, or the product's height under an air gap.
TEST(Packaging, SweepsRefuseToVaryWhatTheLayersMade)
{
    using tovrik::scenario::SweepError;
    using tovrik::scenario::SweepPlan;
    const Scenario s = read(packed);
    std::string error;
    const auto axis = [&error](const char* text) { return *tovrik::scenario::parseVary(text, error); };
    EXPECT_THROW(SweepPlan(s, {axis("motstand.over=0.01,0.02")}), SweepError);
    EXPECT_THROW(SweepPlan(s, {axis("motstand.under=0.01,0.02")}), SweepError);
    EXPECT_THROW(SweepPlan(s, {axis("produkt.Hoyde=0.08,0.09")}), SweepError);
    EXPECT_EQ(SweepPlan(s, {axis("motstand.siden=0.01,0.02")}).size(), 2u);
    Scenario noGap = read("[[emballasje.over]]\nkontakt = 0.01\n");
    EXPECT_EQ(SweepPlan(noGap, {axis("produkt.Hoyde=0.08,0.09")}).size(), 2u);
}

} // namespace
