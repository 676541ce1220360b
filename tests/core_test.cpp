// The general core on its own: grids, tunnels and property models other than the C
// interface's, the room a run is given, and what it hands to its recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frysmatte.h"
#include "batch_operation.h"
#include "grid.h"
#include "keep_all.h"
#include "operation.h"
#include "properties.h"
#include "push_operation.h"
#include "recorder.h"
#include "run.h"
#include "schedule.h"
#include "threads.h"
#include "tunnel.h"

namespace tovrik {
namespace {

// A tunnel of the default product's kind: 8 cm x 48 cm x 60 cm in air at -35 C, 4 m/s
// past every product.
struct Setting {
    int trolleys = 1;
    int shelves = 1;
    int rows = 10;
    int columns = 50;
    double height = 0.08;
    double width = 0.48;
    std::vector<double> speeds; // trolleys x shelves; 4 m/s where empty
    SurfaceCoefficientRule surface{SurfaceCoefficientKind::fixed25, 0, 0};

    TunnelLayout layout() const
    {
        return {trolleys, shelves, 1, 3.0, 2.0, 1.45, 1006.0, {0, 238.15}, surface, speeds.data(), shelves};
    }
    ProductSpec product() const { return {height, width, 0.6, 278.15, 255.15, {0.0, 0.0, 0.0}}; }
};

struct Outcome {
    bool frozen;
    KeepAll kept;
};

// Runs `s` with `properties` in room of its own, on `threads` threads.
Outcome runOf(Setting s, const PropertyModel& properties, int threads = 1)
{
    if (s.speeds.empty()) s.speeds.assign(std::size_t(s.trolleys) * s.shelves, 4.0);
    const RectangleGrid grid(s.height, s.width, s.rows, s.columns);
    FixedStepTable schedule;
    const TunnelLayout tunnel = s.layout();
    const ProductSpec product = s.product();
    const int participants = participantsFor(threads, s.shelves);
    std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), tunnel.products(), participants));
    Outcome o{false, {}};
    Run run({grid, properties, schedule, tunnel, product}, room, o.kept, participants);
    if (participants == 1) {
        ShelfStepper one;
        o.frozen = run.run(one);
    } else {
        ThreadedShelves many(run, participants);
        o.frozen = run.run(many);
    }
    return o;
}

const WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};
const FittedCurves curves(1050.0, nullptr, quiet);
const ConstantProperties constant(3.5e6, 1.0);

TEST(Grid, RefusesCountsOutsideItsBoundsAndNamesThem)
{
    for (const auto& [rows, columns] : {std::pair{3, 50}, {10, 3}, {401, 50}, {10, 401}}) {
        try {
            const RectangleGrid g(0.1, 0.1, rows, columns);
            ADD_FAILURE() << rows << " x " << columns << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("4 to 400"), std::string::npos) << e.what();
        }
    }
    const RectangleGrid smallest(0.1, 0.2, 4, 4);
    const RectangleGrid largest(0.1, 0.2, 400, 400);
    // The ring node to the first interior node: half a cell.
    EXPECT_NEAR(largest.smallestSpacing(), 0.1 / 398 / 2, 1e-15);
    EXPECT_NEAR(smallest.smallestSpacing(), 0.1 / 2 / 2, 1e-15);
}

// The cells of any grid tile the product: their sizes add up to its height and width.
TEST(Grid, CellsTileTheProductOnAnyGrid)
{
    for (const auto& [rows, columns] : {std::pair{4, 4}, {10, 50}, {80, 400}, {400, 7}}) {
        const RectangleGrid g(0.08, 0.48, rows, columns);
        double height = 0, width = 0;
        for (int i = 0; i < rows; ++i) height += g.cellHeights()[i];
        for (int j = 0; j < columns; ++j) width += g.cellWidths()[j];
        EXPECT_NEAR(height, 0.08, 1e-14) << rows;
        EXPECT_NEAR(width, 0.48, 1e-13) << columns;
        EXPECT_EQ(g.y(rows - 1), 0.08);
        EXPECT_EQ(g.x(columns - 1), 0.48);
    }
}

TEST(ConstantProperties, InverseUndoesTheEnthalpy)
{
    for (double T : {200.0, 255.15, 271.0, 273.15, 278.15, 300.0}) {
        EXPECT_NEAR(constant.temperature(constant.enthalpy(T)), T, 1e-12) << T;
    }
}

// The heat the faces gave off against the enthalpy the interior cells lost, with
// constant properties, so that the balance has no curve of its own in it. The fixed
// table's steps grow by a second each while the scheme spans two steps of the current
// length, which costs this product about 3 % of the balance on any grid; but the
// balance must not depend on the grid's shape, as it would with a table laid out with
// the wrong distance between its rows.
TEST(Run, ConstantPropertiesCloseTheEnergyBalanceAlikeOnGridsOfEveryShape)
{
    std::vector<double> ratios;
    for (const auto& [rows, columns] : {std::pair{4, 4}, {6, 9}, {10, 50}, {23, 17}, {40, 80}}) {
        SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(columns));
        Setting s;
        s.rows = rows;
        s.columns = columns;
        s.height = 0.04;
        s.width = 0.06;
        const Outcome o = runOf(s, constant);
        ASSERT_TRUE(o.frozen);
        const RectangleGrid g(s.height, s.width, rows, columns);
        const double* last = o.kept.field(0, 0, o.kept.finalStep);
        double lost = 0; // J
        for (int i = 1; i < rows - 1; ++i) {
            for (int j = 1; j < columns - 1; ++j) {
                const double cell = g.cellHeights()[i] * g.cellWidths()[j] * 0.6;
                lost += (constant.enthalpy(278.15) - constant.enthalpy(last[i * columns + j])) * cell;
            }
        }
        ratios.push_back(o.kept.heatRemoved[o.kept.index(0, 0, o.kept.finalStep)] / lost);
        EXPECT_NEAR(ratios.back(), 0.97, 0.01);
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    EXPECT_LT(*high - *low, 0.003);
}

// A tunnel beyond the C interface's 10 x 10: 40 trolleys on 40 shelves on a coarse
// grid. Each shelf is an air stream of its own, so shelf h of the big tunnel must
// give, step by step and to the bit, what a tunnel of that one shelf gives; and the
// same on four threads.
TEST(Run, ShelvesOfALargeTunnelAreTheirOwnAirStreams)
{
    Setting big;
    big.trolleys = 40;
    big.shelves = 40;
    big.rows = 4;
    big.columns = 6;
    for (int v = 0; v < big.trolleys; ++v) {
        for (int h = 0; h < big.shelves; ++h) big.speeds.push_back(2.0 + 0.05 * h + 0.01 * v);
    }
    const Outcome all = runOf(big, curves);
    const Outcome threaded = runOf(big, curves, 4);
    EXPECT_EQ(threaded.kept.finalStep, all.kept.finalStep);
    EXPECT_EQ(std::memcmp(threaded.kept.fields.data(), all.kept.fields.data(), all.kept.fields.size() * sizeof(double)), 0);
    for (int h : {0, 17, 39}) {
        SCOPED_TRACE(h);
        Setting one = big;
        one.shelves = 1;
        one.speeds.clear();
        for (int v = 0; v < big.trolleys; ++v) one.speeds.push_back(big.speeds[std::size_t(v) * big.shelves + h]);
        const Outcome alone = runOf(one, curves);
        const int steps = std::min(alone.kept.finalStep, all.kept.finalStep);
        for (int v : {0, 1, 39}) {
            for (int step = 2; step <= steps; ++step) {
                ASSERT_EQ(std::memcmp(alone.kept.field(v, 0, step), all.kept.field(v, h, step),
                                      sizeof(double) * big.rows * big.columns), 0)
                    << "trolley " << v << ", step " << step;
                ASSERT_EQ(alone.kept.airMet[alone.kept.index(v, 0, step)], all.kept.airMet[all.kept.index(v, h, step)]);
            }
        }
    }
    // The air warms from trolley to trolley while the products give off heat.
    const int step = 10;
    for (int v = 1; v < big.trolleys; ++v) {
        EXPECT_GT(all.kept.airMet[all.kept.index(v, 3, step)], all.kept.airMet[all.kept.index(v - 1, 3, step)]) << v;
    }
}

// Checks, as the calls come, the order that a recorder is promised on any number of
// threads: a product of step s only after stepDone(s - 1) has returned and before
// stepDone(s), stepDone(s) on the caller's thread only after every product of step s.
class OrderCheck final : public Recorder {
  public:
    void start(const RunShape& s) override
    {
        products = s.trolleys * s.shelves;
        heard = std::vector<std::atomic<int>>(std::size_t(s.capacity));
        caller = std::this_thread::get_id();
    }
    void product(const ProductStep& p) override
    {
        if (ended.load() != p.step - 1) faults.fetch_add(1);
        heard[std::size_t(p.step)].fetch_add(1);
        last.store(std::max(last.load(), p.step));
    }
    void stepDone(int step, double, double) override
    {
        if (std::this_thread::get_id() != caller || heard[std::size_t(step)].load() != products) faults.fetch_add(1);
        ended.store(step);
    }
    void finish(int step, bool) override { finalStep = step; }

    int products = 0;
    std::vector<std::atomic<int>> heard;
    std::thread::id caller;
    std::atomic<int> ended{1};
    std::atomic<int> last{1};
    std::atomic<int> faults{0};
    int finalStep = 0;
};

// Shelves whose air is from 1 to 8 m/s pass the stop test at steps far apart, so the
// threads of the fast shelves step on alone for many steps. On every number of
// threads the recorder hears the same steps in its promised order, and of no step
// after the last.
TEST(Run, RecorderHearsStepsInOrderOnAnyNumberOfThreads)
{
    Setting s;
    s.trolleys = 2;
    s.shelves = 8;
    s.rows = 4;
    s.columns = 8;
    for (int v = 0; v < s.trolleys; ++v) {
        for (int h = 0; h < s.shelves; ++h) s.speeds.push_back(1.0 + h);
    }
    const Outcome alone = runOf(s, curves);
    ASSERT_TRUE(alone.frozen);
    const RectangleGrid grid(s.height, s.width, s.rows, s.columns);
    const TunnelLayout tunnel = s.layout();
    const ProductSpec product = s.product();
    for (int participants : {1, 2, 3, 8}) {
        SCOPED_TRACE(participants);
        FixedStepTable schedule;
        std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), tunnel.products(), participants));
        OrderCheck check;
        tovrik::Run run({grid, curves, schedule, tunnel, product}, room, check, participants);
        ThreadedShelves many(run, participants);
        EXPECT_TRUE(run.run(many));
        EXPECT_EQ(check.faults.load(), 0);
        EXPECT_EQ(check.finalStep, alone.kept.finalStep);
        EXPECT_EQ(check.last.load(), alone.kept.finalStep);
        EXPECT_EQ(check.ended.load(), alone.kept.finalStep);
    }
}

// The recorder hears every product once at every computed step, the steps in order
// with the schedule's lengths, and the end.
TEST(Run, RecorderHearsEveryProductStepOnceAndTheEnd)
{
    Setting s;
    s.trolleys = 3;
    s.shelves = 2;
    const Outcome o = runOf(s, curves, 2);
    ASSERT_TRUE(o.frozen);
    const KeepAll& k = o.kept;
    ASSERT_EQ(k.steps.size(), std::size_t(k.finalStep - 1));
    double time = 0;
    for (std::size_t n = 0; n < k.steps.size(); ++n) {
        EXPECT_EQ(k.steps[n], int(n) + 2);
        EXPECT_EQ(k.lengths[n], FixedStepTable::secondsOf(k.steps[n]));
        time += k.lengths[n];
        EXPECT_EQ(k.times[n], time);
    }
    for (int v = 0; v < 3; ++v) {
        for (int h = 0; h < 2; ++h) {
            for (int step = 0; step < k.shape.capacity; ++step) {
                EXPECT_EQ(k.calls[k.index(v, h, step)], step >= 2 && step <= k.finalStep ? 1 : 0);
            }
        }
    }
}

// The fitted curves without their shared form: every curve the same, but nothing given
// along with the conductivity and heat capacity, so that a run evaluates each enthalpy
// where it needs it and carries none.
class UnsharedCurves final : public PropertyModel {
  public:
    explicit UnsharedCurves(const PropertyModel& m) : m_(m) {}
    double enthalpy(double T) const override { return m_.enthalpy(T); }
    double heatCapacity(double T) const override { return m_.heatCapacity(T); }
    double conductivity(double T) const override { return m_.conductivity(T); }
    double temperature(double H) const override { return m_.temperature(H); }
    double density(double T) const override { return m_.density(T); }
    double iceFraction(double T) const override { return m_.iceFraction(T); }
    void enthalpies(const double* T, double* H, int n) const override { m_.enthalpies(T, H, n); }
    void heatCapacities(const double* T, double* C, int n) const override { m_.heatCapacities(T, C, n); }
    void conductivities(const double* T, double* k, int n) const override { m_.conductivities(T, k, n); }
    void temperatures(const double* H, double* T, int n) const override { m_.temperatures(H, T, n); }

  private:
    const PropertyModel& m_;
};

struct CarryCase {
    const char* name;
    Scheme scheme;
    bool push;       // push-through, whose pushes refill levels and whose shortened steps rescale one
    bool startFull;
};

// Runs `s` on `scheme`, as a batch or pushed through every 300 s for four cycles.
Outcome runWith(const Setting& s, const PropertyModel& properties, const CarryCase& c)
{
    const RectangleGrid grid(s.height, s.width, s.rows, s.columns);
    FixedStepTable schedule;
    const TunnelLayout tunnel = s.layout();
    const ProductSpec product = s.product();
    PushThroughOperation push({300, true, c.startFull, 0.0, 4});
    BatchOperation batch;
    Operation& operation = c.push ? static_cast<Operation&>(push) : batch;
    std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), tunnel.products(), 1) +
                             operation.room(s.rows * s.columns, tunnel.products()));
    Outcome o{false, {}};
    Run run({grid, properties, schedule, tunnel, product, c.scheme, &operation}, room, o.kept);
    ShelfStepper one;
    o.frozen = run.run(one);
    return o;
}

class CarriedEnthalpies : public testing::TestWithParam<CarryCase> {};

// The enthalpies a step carries to the next give the same bytes as the enthalpies
// evaluated where they are needed, in batches and in push-through runs.
TEST_P(CarriedEnthalpies, GiveTheSameBytesAsEvaluatedOnes)
{
    Setting s;
    s.trolleys = 3;
    s.shelves = 2;
    s.speeds = {4.0, 2.0, 4.0, 2.0, 4.0, 2.0};
    const UnsharedCurves unshared(curves);
    const Outcome carried = runWith(s, curves, GetParam());
    const Outcome evaluated = runWith(s, unshared, GetParam());
    EXPECT_EQ(carried.frozen, evaluated.frozen);
    EXPECT_EQ(carried.kept.finalStep, evaluated.kept.finalStep);
    ASSERT_EQ(carried.kept.fields.size(), evaluated.kept.fields.size());
    EXPECT_EQ(std::memcmp(carried.kept.fields.data(), evaluated.kept.fields.data(),
                          carried.kept.fields.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(carried.kept.heatFlow.data(), evaluated.kept.heatFlow.data(),
                          carried.kept.heatFlow.size() * sizeof(double)), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, CarriedEnthalpies,
                         testing::Values(CarryCase{"Batch", Scheme::threeLevel, false, false},
                                         CarryCase{"BatchEnthalpyImplicit", Scheme::enthalpyImplicit, false, false},
                                         CarryCase{"PushedFromEmpty", Scheme::threeLevel, true, false},
                                         CarryCase{"PushedFromFull", Scheme::threeLevel, true, true}),
                         [](const auto& c) { return std::string(c.param.name); });

struct GridCase {
    const char* name;
    int rows;
    int columns;
    Scheme scheme;
};

class LineSolveLanes : public testing::TestWithParam<GridCase> {};

// The line solves along rows and columns in every width of lanes give the same bytes as on the
// scalar path, on grids whose counts of lines and of positions along them leave every
// remainder of two and of four lanes, in both schemes.
TEST_P(LineSolveLanes, GiveTheSameBytesOnEveryPathOnEveryGrid)
{
    Setting s;
    s.rows = GetParam().rows;
    s.columns = GetParam().columns;
    s.speeds = {4.0};
    const CarryCase batch{"Batch", GetParam().scheme, false, false};
    matte::forceLanePath(matte::LanePath::scalar);
    const Outcome scalar = runWith(s, curves, batch);
    matte::forceLanePath(matte::LanePath::avx2Fma);
    ASSERT_GT(scalar.kept.finalStep, 50);
    const matte::LanePath widest = matte::processorLanePath();
    for (const matte::LanePath path : {matte::LanePath::sse2, matte::LanePath::avx2Fma}) {
        if (path > widest) continue;
        matte::forceLanePath(path);
        const Outcome lanes = runWith(s, curves, batch);
        matte::forceLanePath(matte::LanePath::avx2Fma);
        SCOPED_TRACE(static_cast<int>(path));
        EXPECT_EQ(lanes.frozen, scalar.frozen);
        EXPECT_EQ(lanes.kept.finalStep, scalar.kept.finalStep);
        ASSERT_EQ(lanes.kept.fields.size(), scalar.kept.fields.size());
        EXPECT_EQ(std::memcmp(lanes.kept.fields.data(), scalar.kept.fields.data(),
                              scalar.kept.fields.size() * sizeof(double)), 0);
        ASSERT_EQ(lanes.kept.heatFlow.size(), scalar.kept.heatFlow.size());
        EXPECT_EQ(std::memcmp(lanes.kept.heatFlow.data(), scalar.kept.heatFlow.data(),
                              scalar.kept.heatFlow.size() * sizeof(double)), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, LineSolveLanes,
                         testing::Values(GridCase{"Fewest", 4, 4, Scheme::threeLevel},
                                         GridCase{"ThreeByFive", 5, 7, Scheme::threeLevel},
                                         GridCase{"FiveByEleven", 7, 13, Scheme::threeLevel},
                                         GridCase{"NineByFour", 11, 6, Scheme::threeLevel},
                                         GridCase{"SevenBySeventeen", 9, 19, Scheme::threeLevel},
                                         GridCase{"ImplicitThreeByFive", 5, 7, Scheme::enthalpyImplicit},
                                         GridCase{"ImplicitSixByNine", 8, 11, Scheme::enthalpyImplicit},
                                         GridCase{"ImplicitElevenByTwentyThree", 13, 25,
                                                  Scheme::enthalpyImplicit}),
                         [](const auto& c) { return std::string(c.param.name); });

// The extremes a run finds with its stop test, against a scan of their own: the ring
// warmer or colder than the inside, nodes that are not numbers or infinite.
TEST(FieldExtremes, AgreeWithAScanOfTheField)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double ring;
        double inside; // every interior node but one
        double odd;    // interior node (2, 3)
    };
    for (const Case& c : {Case{"ring warmer", 250.0, 240.0, 245.0}, Case{"ring colder", 230.0, 260.0, 255.0},
                          Case{"a NaN inside", 230.0, 260.0, nan}, Case{"a NaN ring", nan, 260.0, 250.0},
                          Case{"infinite inside", 250.0, 240.0, inf}, Case{"at absolute zero", 250.0, 240.0, 0.0},
                          Case{"zero and minus zero", -0.0, 0.0, -1.0}, Case{"minus zero and zero", 0.0, -0.0, 1.0}}) {
        const int rows = 5, columns = 7;
        std::vector<double> field(rows * columns);
        bool numbers = true;
        double warmest = -inf, coldest = inf, warmestInside = -inf, coldestInside = inf;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                const bool ring = i == 0 || j == 0 || i == rows - 1 || j == columns - 1;
                const double t = ring ? c.ring : i == 2 && j == 3 ? c.odd : c.inside;
                field[i * columns + j] = t;
                if (std::isnan(t)) {
                    numbers = false;
                    continue;
                }
                warmest = std::max(warmest, t);
                coldest = std::min(coldest, t);
                if (!ring) {
                    warmestInside = std::max(warmestInside, t);
                    coldestInside = std::min(coldestInside, t);
                }
            }
        }
        const FieldExtremes e = extremesOf({field.data(), columns}, rectangleShape(rows, columns));
        EXPECT_EQ(e.numbers, numbers) << c.name;
        EXPECT_EQ(e.warmest, warmest) << c.name;
        EXPECT_EQ(e.coldest, coldest) << c.name;
        EXPECT_EQ(e.warmestInterior, warmestInside) << c.name;
        EXPECT_EQ(e.coldestInterior, coldestInside) << c.name;
        // Of 0 and -0, the first in the field's order.
        EXPECT_EQ(std::signbit(e.warmest), std::signbit(warmest)) << c.name;
        EXPECT_EQ(std::signbit(e.coldest), std::signbit(coldest)) << c.name;
        EXPECT_EQ(std::signbit(e.warmestInterior), std::signbit(warmestInside)) << c.name;
        EXPECT_EQ(std::signbit(e.coldestInterior), std::signbit(coldestInside)) << c.name;
        // The stop test from the extremes is the node-by-node one.
        for (double stop : {245.0, 250.0, 261.0, inf}) {
            EXPECT_EQ(e.numbers && e.warmest < stop, allBelow({field.data(), columns}, rectangleShape(rows, columns), stop))
                << c.name << " " << stop;
        }
    }
}

TEST(Run, RefusesRoomTooSmallAndCountsOutsideTheBounds)
{
    Setting s;
    s.speeds.assign(1, 4.0);
    const RectangleGrid grid(s.height, s.width, s.rows, s.columns);
    FixedStepTable schedule;
    const TunnelLayout tunnel = s.layout();
    const ProductSpec product = s.product();
    KeepAll kept;
    std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), 1, 1) - 1);
    EXPECT_THROW(tovrik::Run({grid, curves, schedule, tunnel, product}, room, kept), std::invalid_argument);
    TunnelLayout tooMany = tunnel;
    tooMany.trolleys = mostTrolleys + 1;
    std::vector<double> enough(runRoom(rectangleShape(s.rows, s.columns), tooMany.products(), 1));
    EXPECT_THROW(tovrik::Run({grid, curves, schedule, tooMany, product}, enough, kept), std::invalid_argument);
}

// Steps all of one length.
class EvenSteps final : public StepSchedule {
  public:
    EvenSteps(double length, int steps) : length_(length), steps_(steps) {}
    int capacity() const override { return steps_; }
    double propose(int) override { return length_; }

  private:
    double length_; // s
    int steps_;
};

// A product that starts at the stop temperature and gives no heat to the colder air
// (no surface coefficient) keeps its warmest node exactly there, its ring at the air:
// "below" is strictly below, so it never passes the stop test and the run goes on to
// the schedule's last step.
TEST(Run, AFieldExactlyAtTheStopTemperatureDoesNotPassTheStopTest)
{
    Setting s;
    s.rows = 4;
    s.columns = 4;
    s.surface = {SurfaceCoefficientKind::fixedValue, 0.0, 0.0};
    const ProductSpec atStop{s.height, s.width, 0.6, 256.0, 256.0, {0.0, 0.0, 0.0}};
    ASSERT_EQ(stopTemperature(s.layout().supply.temperature, atStop.endTemperature), atStop.startTemperature);
    s.speeds.assign(1, 4.0);
    const RectangleGrid grid(s.height, s.width, s.rows, s.columns);
    EvenSteps schedule(60.0, 50);
    const TunnelLayout tunnel = s.layout();
    std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), 1, 1));
    KeepAll kept;
    // Enthalpy zero at 256 K, so that the warmest node stays there exactly.
    const ConstantProperties exact(4.0e6, 1.0, 256.0);
    tovrik::Run run({grid, exact, schedule, tunnel, atStop}, room, kept);
    ShelfStepper one;
    EXPECT_FALSE(run.run(one));
    EXPECT_EQ(kept.finalStep, schedule.capacity() - 1);
    const double* last = kept.field(0, 0, kept.finalStep);
    double warmest = 0.0;
    for (int i = 1; i < s.rows - 1; ++i) {
        for (int j = 1; j < s.columns - 1; ++j) warmest = std::max(warmest, last[i * s.columns + j]);
    }
    EXPECT_EQ(warmest, 256.0);
}

// A run of one product on `grid` with the implicit form, `steps` steps of 60 s, with
// the packaging `resistances`; what it kept.
KeepAll implicitRunOn(const Grid& grid, const FaceResistances& resistances, int steps)
{
    Setting s;
    s.speeds.assign(1, 4.0);
    const ContinuousCurves continuous(1050.0, quiet);
    EvenSteps schedule(60.0, steps);
    const TunnelLayout tunnel = s.layout();
    ProductSpec product = s.product();
    product.resistances = resistances;
    std::vector<double> room(runRoom(grid.shape(), 1, 1));
    KeepAll kept;
    tovrik::Run run({grid, continuous, schedule, tunnel, product, Scheme::enthalpyImplicit}, room, kept);
    ShelfStepper one;
    run.run(one);
    return kept;
}

// A slab is a second kind of grid that the run, the recorder and the scheme's callers
// take as they are: its one line across the thickness freezes as the rectangle's
// columns do when the rectangle's sides are all but insulated, node for node and in
// the heat that leaves through the top and bottom faces. Its faces carry the top and
// bottom packaging.
TEST(SlabGrid, FreezesAsTheRectangleWithInsulatedSides)
{
    const int layers = 12;
    const MadeGrid slab(SlabGrid::kind, {{0.08, 0.48, 0.0}, {layers, 1, 1}});
    const RectangleGrid rectangle(0.08, 0.48, layers, 4);
    // The sides' links carry 1e-9 of the top's: the rectangle's columns stay alike.
    const FaceResistances resistances{0.01, 1.0e9, 0.03};
    const int steps = 300;
    const KeepAll onSlab = implicitRunOn(slab.grid(), resistances, steps);
    const KeepAll onRectangle = implicitRunOn(rectangle, resistances, steps);
    ASSERT_EQ(onSlab.finalStep, onRectangle.finalStep);
    for (const int step : {2, 50, onSlab.finalStep}) {
        SCOPED_TRACE(step);
        const double* line = onSlab.field(0, 0, step);
        const double* field = onRectangle.field(0, 0, step);
        for (int i = 1; i < layers - 1; ++i) {
            EXPECT_NEAR(line[i], field[i * 4 + 1], 1e-9) << i;
            EXPECT_NEAR(line[i], field[i * 4 + 2], 1e-9) << i;
        }
        const double q = onRectangle.heatFlow[onRectangle.index(0, 0, step)];
        EXPECT_NEAR(onSlab.heatFlow[onSlab.index(0, 0, step)], q, 1e-7 * std::fabs(q));
    }
    // The product got well into freezing, and more through its top than its bottom.
    EXPECT_LT(onSlab.field(0, 0, onSlab.finalStep)[layers / 2], 271.0);
    const double* last = onSlab.field(0, 0, onSlab.finalStep);
    EXPECT_LT(last[1], last[layers - 2]);
    // The slab's volume stands for the whole product.
    double volume = 0;
    for (const NodeVolume& v : slab.grid().interiorVolumes(0.6)) volume += v.volume;
    EXPECT_NEAR(volume, 0.08 * 0.48 * 0.6, 1e-15);
}

// The three-level scheme is the rectangle's: a run of it on another kind is refused.
TEST(SlabGrid, RefusesTheThreeLevelScheme)
{
    const MadeGrid slab(SlabGrid::kind, {{0.08, 0.48, 0.0}, {10, 1, 1}});
    Setting s;
    s.speeds.assign(1, 4.0);
    EvenSteps schedule(60.0, 10);
    const TunnelLayout tunnel = s.layout();
    const ProductSpec product = s.product();
    std::vector<double> room(runRoom(slab.grid().shape(), 1, 1));
    KeepAll kept;
    EXPECT_THROW(tovrik::Run({slab.grid(), curves, schedule, tunnel, product}, room, kept), std::invalid_argument);
}

// Runs `s` on `schedule` with `operation` (a batch where none) on `threads` threads.
Outcome runOn(Setting s, StepSchedule& schedule, Operation* operation, Scheme scheme = Scheme::threeLevel,
              int threads = 1)
{
    if (s.speeds.empty()) s.speeds.assign(std::size_t(s.trolleys) * s.shelves, 4.0);
    const RectangleGrid grid(s.height, s.width, s.rows, s.columns);
    const TunnelLayout tunnel = s.layout();
    const ProductSpec product = s.product();
    const int participants = participantsFor(threads, s.shelves);
    const std::size_t own = operation != nullptr ? operation->room(grid.nodes(), tunnel.products()) : 0;
    std::vector<double> room(runRoom(rectangleShape(s.rows, s.columns), tunnel.products(), participants) + own);
    Outcome o{false, {}};
    tovrik::Run run({grid, curves, schedule, tunnel, product, scheme, operation}, room, o.kept, participants);
    o.frozen = runOnThreads(run, participants);
    return o;
}

void expectSameRecords(const KeepAll& a, const KeepAll& b)
{
    EXPECT_EQ(a.finalStep, b.finalStep);
    EXPECT_EQ(a.steps, b.steps);
    EXPECT_EQ(a.lengths, b.lengths);
    EXPECT_EQ(a.times, b.times);
    EXPECT_EQ(a.calls, b.calls);
    ASSERT_EQ(a.fields.size(), b.fields.size());
    EXPECT_EQ(std::memcmp(a.fields.data(), b.fields.data(), a.fields.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.heatFlow.data(), b.heatFlow.data(), a.heatFlow.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.heatRemoved.data(), b.heatRemoved.data(), a.heatRemoved.size() * sizeof(double)), 0);
}

// A toy operation of this test's own: every trolley stands in the tunnel from the
// start, as in a batch, for `duration` s of the schedule's steps, and the run ends at
// the first step that reaches it, whatever the stop test says.
class TimedOperation final : public Operation {
  public:
    explicit TimedOperation(double duration) : duration_(duration) {}
    void start(Run& run, double*) override
    {
        run_ = &run;
        run.positions().fill(run.tunnel().trolleys);
        time_ = 0.0;
    }
    bool endsAtStopTest() const override { return false; }
    int lastStep() const override { return run_->schedule().capacity() - 1; }
    StepPlan plan(int step) override
    {
        const double length = run_->schedule().propose(step);
        before_ = time_;
        time_ = time_ + length;
        return {step, step, length, time_, run_->tunnel().supply.at(time_), 1.0, false};
    }
    void retract(const StepPlan&) override { time_ = before_; }
    bool stepEnded(const StepPlan& plan, bool& reached) override
    {
        reached = !(plan.clock < duration_);
        return reached;
    }

  private:
    Run* run_ = nullptr;
    double duration_; // s
    double time_ = 0.0;
    double before_ = 0.0;
};

// Registers the toy once, however often the tests run.
void registerTimed()
{
    static const bool registered = [] {
        registerOperation("timed", [](const OperationSettings& s) {
            return std::make_unique<TimedOperation>(s.number("duration"));
        });
        return true;
    }();
    (void)registered;
}

// The seam: an operation registered here, not in the model, runs a tunnel through the
// run's one loop. Its steps are the batch's step for step, to the same bytes, on one
// thread and on several; the run ends where the operation says, before the stop test.
TEST(Operation, AToyRegisteredByATestRunsATunnel)
{
    registerTimed();
    Setting s;
    s.trolleys = 2;
    s.shelves = 3;
    s.rows = 6;
    s.columns = 12;
    FixedStepTable table;
    const Outcome batch = runOn(s, table, nullptr);
    ASSERT_TRUE(batch.frozen);
    const double duration = 3000.0; // s, well before the batch freezes
    int last = 1;
    for (double t = 0.0; t < duration;) t += FixedStepTable::secondsOf(++last);
    ASSERT_LT(last, batch.kept.finalStep);
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        const std::unique_ptr<Operation> timed = makeOperation("timed", OperationSettings().set("duration", duration));
        FixedStepTable schedule;
        const Outcome o = runOn(s, schedule, timed.get(), Scheme::threeLevel, threads);
        EXPECT_TRUE(o.frozen);
        EXPECT_EQ(o.kept.finalStep, last);
        ASSERT_EQ(o.kept.steps.size(), std::size_t(last - 1));
        EXPECT_EQ(o.kept.times.back(), std::accumulate(o.kept.lengths.begin(), o.kept.lengths.end(), 0.0));
        const std::size_t n = std::size_t(s.rows) * s.columns;
        for (int v = 0; v < s.trolleys; ++v) {
            for (int h = 0; h < s.shelves; ++h) {
                for (int step = 2; step <= last; ++step) {
                    EXPECT_EQ(o.kept.calls[o.kept.index(v, h, step)], 1);
                    EXPECT_EQ(std::memcmp(o.kept.field(v, h, step), batch.kept.field(v, h, step), n * sizeof(double)), 0);
                    EXPECT_EQ(o.kept.heatRemoved[o.kept.index(v, h, step)], batch.kept.heatRemoved[batch.kept.index(v, h, step)]);
                }
                EXPECT_EQ(o.kept.calls[o.kept.index(v, h, last + 1)], 0);
            }
        }
    }
    // Where the schedule's steps end first, so does the run, short of the operation's end.
    EvenSteps tenSteps(60.0, 10);
    TimedOperation endless(1e9);
    const Outcome cut = runOn(s, tenSteps, &endless, Scheme::threeLevel, 2);
    EXPECT_FALSE(cut.frozen);
    EXPECT_EQ(cut.kept.finalStep, 9);
}

TEST(Operation, TheRegistryNamesItsKindsAndRefusesWhatItCannotMake)
{
    registerTimed();
    const std::vector<std::string> names = operationNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "batch");
    EXPECT_EQ(names[1], "push-through");
    EXPECT_NE(std::find(names.begin(), names.end(), "timed"), names.end());
    EXPECT_THROW(registerOperation("batch", [](const OperationSettings&) { return std::make_unique<BatchOperation>(); }),
                 std::invalid_argument);
    EXPECT_THROW(makeOperation("spiral"), std::invalid_argument);
    try {
        makeOperation("push-through", OperationSettings().set("interval", 600));
        ADD_FAILURE() << "made without its settings";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("againstAir"), std::string::npos) << e.what();
    }
    Setting s;
    s.trolleys = 2;
    for (const PushThrough& bad : {PushThrough{0.0, false, false, 0.1, 4}, PushThrough{600.0, false, false, 0.1, 0}}) {
        PushThroughOperation push(bad);
        FixedStepTable schedule;
        EXPECT_THROW(runOn(s, schedule, &push), std::invalid_argument);
    }
}

// The fixed table's lengths, judged: every step stands.
class JudgedTable : public StepSchedule {
  public:
    int capacity() const override { return FixedStepTable::steps; }
    double propose(int step) override { return FixedStepTable::secondsOf(step); }
    bool judgesSteps() const override { return true; }
};

// The fixed table's lengths, but each step first proposed three times as long and
// rejected: a step taken again must come out as though the long one had never been.
class SecondThoughts final : public JudgedTable {
  public:
    double propose(int step) override { return (tried_ == step ? 1 : 3) * FixedStepTable::secondsOf(step); }
    bool accepts(int step, double, double) override
    {
        if (tried_ == step) return true;
        tried_ = step;
        ++rejected;
        return false;
    }
    int rejected = 0;

  private:
    int tried_ = 0;
};

struct RejectCase {
    const char* name;
    bool push;
    Scheme scheme;
    int threads;
};

class RejectedSteps : public testing::TestWithParam<RejectCase> {};

// A rejected step is taken again from the same levels: the recorder hears only the
// steps that stand, and hears them to the same bytes as a run whose schedule proposed
// those lengths at once; its heat removed counts each step once.
TEST_P(RejectedSteps, AreTakenAgainFromTheSameLevels)
{
    const RejectCase& c = GetParam();
    Setting s;
    s.trolleys = 3;
    s.shelves = 2;
    s.rows = 6;
    s.columns = 12;
    s.speeds = {4.0, 2.0, 4.0, 2.0, 4.0, 2.0};
    PushThroughOperation push({1200, true, false, 0.0, 3});
    PushThroughOperation pushAgain({1200, true, false, 0.0, 3});
    JudgedTable plain;
    const Outcome once = runOn(s, plain, c.push ? &push : nullptr, c.scheme, c.threads);
    SecondThoughts rethought;
    const Outcome twice = runOn(s, rethought, c.push ? &pushAgain : nullptr, c.scheme, c.threads);
    EXPECT_EQ(once.frozen, twice.frozen);
    EXPECT_EQ(rethought.rejected, int(twice.kept.steps.size()));
    expectSameRecords(once.kept, twice.kept);
}

INSTANTIATE_TEST_SUITE_P(Runs, RejectedSteps,
                         testing::Values(RejectCase{"Batch", false, Scheme::threeLevel, 1},
                                         RejectCase{"BatchOnTwoThreads", false, Scheme::threeLevel, 2},
                                         RejectCase{"Pushed", true, Scheme::enthalpyImplicit, 1},
                                         RejectCase{"PushedOnThreeLevels", true, Scheme::threeLevel, 1},
                                         RejectCase{"PushedOnTwoThreads", true, Scheme::enthalpyImplicit, 2}),
                         [](const auto& c) { return std::string(c.param.name); });

// A schedule that judges every step has each step laid out only once the one before
// stands, so the threads meet at every step; they give the bytes of one thread, in a
// batch and pushed through.
TEST(StepControl, AControlledScheduleGivesTheSameBytesOnAnyNumberOfThreads)
{
    Setting s;
    s.trolleys = 2;
    s.shelves = 4;
    s.rows = 6;
    s.columns = 12;
    for (const bool pushed : {false, true}) {
        SCOPED_TRACE(pushed);
        PushThroughOperation push({1800, false, true, 0.0, 3});
        ControlledSchedule alone(ControlledSchedule::defaultTolerance, ControlledSchedule::defaultLongest);
        const Outcome one = runOn(s, alone, pushed ? &push : nullptr, Scheme::enthalpyImplicit, 1);
        for (int threads : {2, 4}) {
            SCOPED_TRACE(threads);
            PushThroughOperation pushAgain({1800, false, true, 0.0, 3});
            ControlledSchedule shared(ControlledSchedule::defaultTolerance, ControlledSchedule::defaultLongest);
            const Outcome many = runOn(s, shared, pushed ? &pushAgain : nullptr, Scheme::enthalpyImplicit, threads);
            EXPECT_EQ(one.frozen, many.frozen);
            expectSameRecords(one.kept, many.kept);
        }
    }
}

TEST(Memory, ALimitRefusesWithWhatTheRunWouldNeed)
{
    EXPECT_NO_THROW(checkMemory(100 << 20, 100 << 20, "the run"));
    try {
        checkMemory((300u << 20) + 1, 256u << 20, "a run of 40 x 40 products on 80 x 400 nodes");
        ADD_FAILURE() << "accepted";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "a run of 40 x 40 products on 80 x 400 nodes would need 301 MB of memory, "
                               "more than the limit of 256 MB");
    }
}

} // namespace
} // namespace tovrik
