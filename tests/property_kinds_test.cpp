// Property models as kinds registered by name: a toy model that this file registers
// without touching the model runs a tunnel through the one builder, the built-in
// kinds are what the stepping makes of them, and the registry refuses what it cannot do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "assembly.h"
#include "composition.h"
#include "keep_all.h"
#include "properties.h"
#include "property_kinds.h"
#include "run.h"
#include "schedule.h"
#include "threads.h"

namespace tovrik {
namespace {

// A toy product: a constant heat capacity frozen and another unfrozen, and its latent
// heat given off evenly over the 2 K below its freezing point, so that its enthalpy is
// three straight lines with an exact inverse; conductivity 1.6 W/(m K) frozen, 0.5
// unfrozen. Enthalpy zero 2 K below the freezing point.
class TwoSlopes final : public PropertyModel {
  public:
    TwoSlopes(double latentHeat, double freezingPoint) : L_(latentHeat), Tf_(freezingPoint) {}
    double enthalpy(double T) const override
    {
        const double low = Tf_ - band;
        if (T < low) return frozen * (T - low);
        if (T <= Tf_) return (frozen + L_ / band) * (T - low);
        return (frozen + L_ / band) * band + unfrozen * (T - Tf_);
    }
    double heatCapacity(double T) const override
    {
        if (T < Tf_ - band) return frozen;
        return T <= Tf_ ? frozen + L_ / band : unfrozen;
    }
    double conductivity(double T) const override { return T <= Tf_ ? 1.6 : 0.5; }
    double temperature(double H) const override
    {
        const double low = Tf_ - band;
        const double atFreezing = (frozen + L_ / band) * band;
        if (H < 0) return low + H / frozen;
        if (H <= atFreezing) return low + H / (frozen + L_ / band);
        return Tf_ + (H - atFreezing) / unfrozen;
    }
    double density(double) const override { return 1000.0; }
    double iceFraction(double) const override { return std::nan(""); }

    static constexpr double band = 2.0;      // K
    static constexpr double frozen = 1.9e6;  // J/(m3 K)
    static constexpr double unfrozen = 3.7e6; // J/(m3 K)

  private:
    double L_;  // J/m3
    double Tf_; // K
};

const bool twoSlopesRegistered = registerPropertyKind(propertyKind("two slopes", [](const PropertyInputs& in) {
    return TwoSlopes(in.value("latentHeat"), in.value("freezingPoint"));
}));

const WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};

// One trolley of one shelf: 4 cm x 6 cm x 60 cm at 5 C in air at -35 C and 4 m/s, on
// 10 x 20 nodes.
struct Case {
    std::string_view kind;
    std::vector<NamedValue> values;
    SteppingChoice choice = SteppingChoice::automatic;
    double speed = 4.0;

    TunnelSpec spec() const
    {
        return {{0.04, 0.06, 0.6, 278.15, 255.15, {0.0, 0.0, 0.0}},
                10,
                20,
                kind,
                {1050.0, quiet, nullptr, values},
                {choice},
                {1, 1, 1, 3.0, 2.0, 1.45, 1006.0, {0, 238.15}, {SurfaceCoefficientKind::fixed25, 0, 0}, &speed, 1}};
    }
};

struct Outcome {
    bool frozen;
    bool controlled;
    KeepAll kept;
};

Outcome runOf(const Case& c)
{
    TunnelAssembly assembly(c.spec());
    std::vector<double> room(assembly.room(1));
    Outcome o{false, assembly.stepping().controlled(), {}};
    Run run(assembly.setup(), room, o.kept);
    ShelfStepper one;
    o.frozen = run.run(one);
    return o;
}

// The enthalpy the interior cells lost from the start to the run's last step, J.
double enthalpyLost(const Case& c, const PropertyModel& model, const KeepAll& kept)
{
    const TunnelSpec s = c.spec();
    const RectangleGrid g(s.product.height, s.product.width, s.rows, s.columns);
    const double* last = kept.field(0, 0, kept.finalStep);
    double lost = 0;
    for (int i = 1; i < s.rows - 1; ++i) {
        for (int j = 1; j < s.columns - 1; ++j) {
            const double cell = g.cellHeights()[i] * g.cellWidths()[j] * s.product.length;
            lost += (model.enthalpy(s.product.startTemperature) - model.enthalpy(last[i * s.columns + j])) * cell;
        }
    }
    return lost;
}

TEST(PropertyKinds, AToyKindOfTheTestsFreezesATunnelAndKeepsItsEnergy)
{
    ASSERT_TRUE(twoSlopesRegistered);
    const Case c{"two slopes", {{"latentHeat", 2.5e8}, {"freezingPoint", 271.15}}};
    const Outcome o = runOf(c);
    ASSERT_TRUE(o.frozen);
    EXPECT_TRUE(o.controlled) << "only the fitted curves may go on the fixed table";
    const TwoSlopes model(2.5e8, 271.15);
    const double removed = o.kept.heatRemoved[o.kept.index(0, 0, o.kept.finalStep)];
    EXPECT_NEAR(removed / enthalpyLost(c, model, o.kept), 1.0, 1e-9);
    // Every node ends below the stop temperature, on the model's own inverse.
    const double* last = o.kept.field(0, 0, o.kept.finalStep);
    EXPECT_LT(*std::max_element(last, last + 10 * 20), 255.15);
}

// More latent heat takes longer to freeze, and none at all takes less time still.
TEST(PropertyKinds, TheToyKindsLatentHeatSetsHowLongItTakes)
{
    std::vector<double> times;
    for (const double latent : {0.0, 1.0e8, 2.5e8}) {
        const Outcome o = runOf({"two slopes", {{"latentHeat", latent}, {"freezingPoint", 271.15}}});
        ASSERT_TRUE(o.frozen) << latent;
        times.push_back(o.kept.times.back());
    }
    EXPECT_LT(times[0], times[1]);
    EXPECT_LT(times[1], times[2]);
}

// The builder and the registry add nothing to a run: the constant kind gives the bytes
// of the same model made by hand and run on the same scheme and schedule.
TEST(PropertyKinds, TheConstantKindRunsAsTheModelMadeByHand)
{
    const Case c{"constant", {{"heatCapacity", 3.5e6}, {"conductivity", 1.0}, {"reference", 273.15}}};
    const Outcome built = runOf(c);
    ASSERT_TRUE(built.controlled);

    const TunnelSpec s = c.spec();
    const RectangleGrid grid(s.product.height, s.product.width, s.rows, s.columns);
    const ConstantProperties constant(3.5e6, 1.0, 273.15);
    ControlledSchedule schedule(ControlledSchedule::defaultTolerance, ControlledSchedule::defaultLongest);
    std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), 1, 1));
    KeepAll byHand;
    tovrik::Run run({grid, constant, schedule, s.tunnel, s.product, Scheme::enthalpyImplicit}, room, byHand);
    ShelfStepper one;
    EXPECT_EQ(run.run(one), built.frozen);
    EXPECT_EQ(byHand.finalStep, built.kept.finalStep);
    ASSERT_EQ(byHand.fields.size(), built.kept.fields.size());
    EXPECT_EQ(std::memcmp(byHand.fields.data(), built.kept.fields.data(), byHand.fields.size() * sizeof(double)), 0);
    EXPECT_EQ(byHand.times, built.kept.times);
}

// What the stepping makes of each built-in kind: the fitted curves on the fixed table
// where asked or stable, else made continuous; a composition always on the
// enthalpy-preserving scheme, as itself.
TEST(PropertyKinds, TheSteppingStepsEachBuiltInKindWithTheRightModel)
{
    const RectangleGrid grid(0.04, 0.06, 10, 20);
    const std::vector<NamedValue> cod{{"water", 0.8}, {"protein", 0.18}, {"fat", 0.007}, {"carbohydrate", 0.0},
                                      {"fibre", 0.0}, {"ash", 0.013}, {"freezingPoint", 271.15}};
    struct Expected {
        std::string_view kind;
        SteppingChoice choice;
        bool controlled;
        bool (*is)(const PropertyModel&);
    };
    const auto fitted = [](const PropertyModel& m) { return dynamic_cast<const FittedCurves*>(&m) != nullptr; };
    const auto continuous = [](const PropertyModel& m) { return dynamic_cast<const ContinuousCurves*>(&m) != nullptr; };
    const auto composition = [](const PropertyModel& m) { return dynamic_cast<const CompositionModel*>(&m) != nullptr; };
    for (const Expected& e : {Expected{"fitted", SteppingChoice::fixed, false, fitted},
                              Expected{"fitted", SteppingChoice::automatic, false, fitted},
                              Expected{"fitted", SteppingChoice::controlled, true, continuous},
                              Expected{"composition", SteppingChoice::fixed, true, composition},
                              Expected{"composition", SteppingChoice::controlled, true, composition}}) {
        SCOPED_TRACE(std::string(e.kind) + " " + std::to_string(int(e.choice)));
        const Stepping s(e.choice, 0.2, 350, grid, e.kind, {1050.0, quiet, nullptr, cod}, 238.15);
        EXPECT_EQ(s.controlled(), e.controlled);
        EXPECT_EQ(s.scheme(), e.controlled ? Scheme::enthalpyImplicit : Scheme::threeLevel);
        EXPECT_TRUE(e.is(s.properties()));
    }
}

TEST(PropertyKinds, TheBuiltInKindsComeFirstAndAToyOneAfter)
{
    const std::vector<std::string> names = propertyKindNames();
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"fitted", "continuous", "composition", "constant"}));
    EXPECT_NE(std::find(names.begin(), names.end(), "two slopes"), names.end());
}

TEST(PropertyKinds, AnUnknownKindOrAMissingValueIsRefusedByName)
{
    try {
        findPropertyKind("three slopes");
        ADD_FAILURE() << "an unknown kind was found";
    } catch (const std::invalid_argument& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("three slopes"), std::string::npos) << what;
        EXPECT_NE(what.find("fitted, continuous, composition, constant"), std::string::npos) << what;
    }
    const RectangleGrid grid(0.04, 0.06, 10, 20);
    const std::vector<NamedValue> noLatentHeat{{"freezingPoint", 271.15}};
    try {
        const Stepping s(SteppingChoice::automatic, 0.2, 350, grid, "two slopes", {1050.0, quiet, nullptr, noLatentHeat},
                         238.15);
        ADD_FAILURE() << "a model was made without its latent heat";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("latentHeat"), std::string::npos) << e.what();
    }
}

// A second kind under a name already taken changes nothing: the first stays.
TEST(PropertyKinds, ANameTakenIsNotRegisteredAgain)
{
    EXPECT_FALSE(registerPropertyKind(
        propertyKind("two slopes", [](const PropertyInputs&) { return ConstantProperties(1.0, 1.0); })));
    EXPECT_FALSE(registerPropertyKind(
        propertyKind("fitted", [](const PropertyInputs&) { return ConstantProperties(1.0, 1.0); })));
    const RectangleGrid grid(0.04, 0.06, 10, 20);
    const std::vector<NamedValue> values{{"latentHeat", 2.5e8}, {"freezingPoint", 271.15}};
    const Stepping s(SteppingChoice::automatic, 0.2, 350, grid, "two slopes", {1050.0, quiet, nullptr, values}, 238.15);
    EXPECT_NE(dynamic_cast<const TwoSlopes*>(&s.properties()), nullptr);
}

// A model too large for the holder's own room gets room of its own, and either kind
// is destroyed with its holder or when another takes its place.
struct Counted final : public PropertyModel {
    explicit Counted(int& alive) : alive_(alive) { ++alive_; }
    ~Counted() override { --alive_; }
    double enthalpy(double T) const override { return T; }
    double heatCapacity(double) const override { return 1; }
    double conductivity(double) const override { return 1; }
    double temperature(double H) const override { return H; }
    double density(double) const override { return 1; }
    double iceFraction(double) const override { return 0; }
    int& alive_;
    double ballast[256] = {};
};

int alive = 0;

TEST(PropertyModelHolder, MakesLargeModelsInRoomOfTheirOwnAndDestroysEveryModel)
{
    const PropertyKind large = propertyKind("counted", [](const PropertyInputs&) { return Counted(alive); });
    const PropertyKind small = propertyKind("constant here", [](const PropertyInputs&) {
        return ConstantProperties(2.0, 1.0, 0.0);
    });
    ASSERT_GT(large.bytes, 128u);
    {
        PropertyModelHolder holder;
        EXPECT_EQ(holder.get(), nullptr);
        const PropertyModel& m = holder.make(large, {1.0, quiet});
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(m.enthalpy(3.0), 3.0);
        EXPECT_EQ(holder.make(small, {1.0, quiet}).enthalpy(3.0), 6.0);
        EXPECT_EQ(alive, 0);
        holder.make(large, {1.0, quiet});
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
} // namespace tovrik
