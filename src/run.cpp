#include "run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tovrik {

namespace {

// Checks of a changing value before a waiting thread sleeps: some tens of
// microseconds, longer than most hand-overs and shorter than a step.
constexpr int spins = 4096;

void pause()
{
#if defined(__x86_64__)
    _mm_pause();
#endif
}

} // namespace

void awaitChange(const std::atomic<unsigned>& value, unsigned seen)
{
    for (int k = 0; k < spins; ++k) {
        if (value.load(std::memory_order_acquire) != seen) return;
        pause();
    }
    while (value.load(std::memory_order_acquire) == seen) value.wait(seen, std::memory_order_acquire);
}

void checkMemory(std::size_t bytes, std::size_t limit, const char* what)
{
    if (bytes <= limit) return;
    const auto megabytes = [](std::size_t b) { return std::to_string((b + (1 << 20) - 1) >> 20); };
    throw std::length_error(std::string(what) + " would need " + megabytes(bytes) +
                            " MB of memory, more than the limit of " + megabytes(limit) + " MB");
}

namespace {

// `largest` becomes `d` where d is larger or not a number, so that a NaN is kept.
void keepLarger(double& largest, double d)
{
    if (!(d <= largest)) largest = d;
}

// The largest change of an interior node from `before` to `after`, K; NaN when a node
// is not a number.
double largestChange(ConstFieldRef after, ConstFieldRef before, const GridShape& shape)
{
    double largest = 0.0;
    const int n = shape.lineLength();
    for (int i = 0; i < shape.lines(); ++i) {
        if (shape.lineOnFace(i)) continue;
        for (int j = 1; j < n - 1; ++j) keepLarger(largest, std::fabs(after(i, j) - before(i, j)));
    }
    return largest;
}

} // namespace

int ShelfStepper::stepShelves(Run& run, int step)
{
    return run.stepShelves(0, 1, step);
}

BatchEnd ShelfStepper::stepThrough(Run& run)
{
    return run.stepThrough(0, 1);
}

namespace {

StepContext contextOf(const RunSetup& s)
{
    return {s.grid.tables(), s.properties, s.product.resistances, s.product.length, s.scheme};
}

} // namespace

Run::Run(const RunSetup& setup, std::span<double> room, Recorder& recorder, int participants,
         const StepTables* firstTables)
    : setup_(setup), context_(contextOf(setup)), recorder_(recorder), participants_(participants),
      fieldSize_(setup.grid.nodes())
{
    const TunnelLayout& t = setup.tunnel;
    if (!countsFit(t.trolleys, t.shelves)) {
        throw std::invalid_argument("a tunnel needs 0 to " + std::to_string(mostTrolleys) +
                                    " trolleys and 0 to " + std::to_string(mostShelves) + " shelves");
    }
    if (participants < 1 || participants > std::max(1, t.shelves)) {
        throw std::invalid_argument("a run is stepped by 1 to as many participants as shelves");
    }
    if (setup.push != nullptr && t.trolleys < 1) {
        throw std::invalid_argument("a push-through tunnel needs at least one trolley position");
    }
    if (setup.scheme == Scheme::threeLevel && context_.grid.shape.kind != RectangleGrid::kind) {
        throw std::invalid_argument("the three-level scheme steps a rectangular cross-section alone");
    }
    const GridShape shape = context_.grid.shape;
    const int products = t.products();
    const std::size_t pushing = setup.push != nullptr ? pushRoom(shape, products) : 0;
    if (room.size() < runRoom(shape, products, participants, firstTables == nullptr) + pushing) {
        throw std::invalid_argument("the room given to a run is smaller than it needs");
    }
    double* p = room.data();
    levels_ = p;
    p += std::size_t(products) * 3 * fieldSize_;
    removed_ = p;
    p += products;
    massFlow_ = p;
    p += products;
    enthalpies_ = p;
    p += std::size_t(products) * 2 * fieldSize_;
    known_ = p;
    p += std::size_t(products) * 2;
    held_ = new (p) HeldRecord[std::size_t(products) * 3];
    p += std::size_t(products) * 3 * heldRecordSize;
    for (int k = 0; k < participants; ++k) {
        if (k == 0 && firstTables != nullptr) {
            tablesRoom_[0] = *firstTables;
        } else {
            tablesRoom_[k] = carveStepTables(p, shape);
            p += stepTablesSize(shape);
        }
        scratchRoom_[k] = carveStepScratch(p, shape);
        p += stepScratchSize(shape);
    }
    atLastPush_ = p;
    tables_ = tablesRoom_;
    scratch_ = scratchRoom_;
    for (int v = 0; v < t.trolleys; ++v) trolleyAt_[v] = v;
    stop_ = tovrik::stopTemperature(t.supply.temperature, setup.product.endTemperature);
}

FieldRef Run::level(int product, int step) const
{
    return {levels_ + (std::size_t(product) * 3 + step % 3) * fieldSize_, context_.grid.shape.lineLength()};
}

// The enthalpies carried for the level of step `step`, as many as the field has nodes.
double* Run::enthalpyOf(int product, int step) const
{
    return enthalpies_ + (std::size_t(product) * 2 + step % 2) * fieldSize_;
}

double& Run::enthalpyKnown(int product, int step) const
{
    return known_[std::size_t(product) * 2 + step % 2];
}

// The record of the product's step `step` until the recorder hears of it: one of
// three, as the product's time levels.
HeldRecord& Run::heldRecord(int product, int step) const
{
    return held_[std::size_t(product) * 3 + step % 3];
}

// Steps 0 and 1 hold the start temperature at every node, their enthalpies not yet known.
void Run::startLevels()
{
    const TunnelLayout& t = setup_.tunnel;
    for (int v = 0; v < t.trolleys; ++v) {
        for (int h = 0; h < t.shelves; ++h) {
            const int product = v * t.shelves + h;
            for (int step = 0; step < 2; ++step) {
                std::fill_n(level(product, step).data, fieldSize_, setup_.product.startTemperature);
            }
            enthalpyKnown(product, 0) = 0.0;
            enthalpyKnown(product, 1) = 0.0;
            removed_[product] = 0.0;
            massFlow_[product] = airMassFlow(t, setup_.product.height, setup_.product.width, t.speedAt(v, h));
        }
    }
}

bool Run::run(ShelfStepper& stepper)
{
    startLevels();
    if (setup_.push != nullptr) return runPushThrough(stepper, *setup_.push);
    return runBatch(stepper);
}

// The plan of batch step `step`, the run's time moved on by its length.
StepPlan Run::batchPlan(int step)
{
    const double length = setup_.schedule.lengthOf(step);
    time_ = time_ + length;
    return {step, step, length, time_, setup_.tunnel.supply.at(time_), 1.0};
}

// The schedule hears the largest change of the step over every participant's shelves.
void Run::observeLargestChange(int step)
{
    for (int p = 1; p < participants_; ++p) keepLarger(largestChange_[0], largestChange_[p]);
    setup_.schedule.observe(step, largestChange_[0]);
}

bool Run::runBatch(ShelfStepper& stepper)
{
    const TunnelLayout& t = setup_.tunnel;
    StepSchedule& schedule = setup_.schedule;
    recorder_.start({t.trolleys, t.shelves, context_.grid.shape,
                     schedule.capacity(), setup_.product.startTemperature, stop_});
    time_ = 0.0;
    if (!schedule.observes()) {
        startThrough();
        const BatchEnd end = stepper.stepThrough(*this);
        recorder_.finish(end.step, end.frozen);
        return end.frozen;
    }
    bool frozen = false;
    int step = 1;
    while (!frozen && step < schedule.capacity() - 1) {
        ++step;
        plan_ = batchPlan(step);
        std::fill_n(largestChange_, participants_, 0.0);
        frozen = stepper.stepShelves(*this, step) == t.products();
        observeLargestChange(step);
        recorder_.stepDone(step, time_, plan_.length);
    }
    recorder_.finish(step, frozen);
    return frozen;
}

// Cycle after cycle: the schedule's steps from its first again after every push, the
// step that would pass the push shortened to end at it. The run stops at the first
// push whose state repeats the push before within the tolerance.
bool Run::runPushThrough(ShelfStepper& stepper, const PushThrough& push)
{
    const TunnelLayout& t = setup_.tunnel;
    StepSchedule& schedule = setup_.schedule;
    placeFirstTrolleys(push);
    recorder_.start({t.trolleys, t.shelves, context_.grid.shape,
                     schedule.capacity(), setup_.product.startTemperature, stop_});
    time_ = 0.0;
    lastLength_ = 0.0;
    int levelStep = 1;
    changeSinceLastPush(levelStep);
    bool steady = false;
    for (int cycle = 1; cycle <= push.cycleLimit && !steady; ++cycle) {
        const bool complete = runCycle(stepper, push.interval, levelStep);
        const double change = changeSinceLastPush(levelStep);
        recorder_.cycleDone({cycle, time_, change, trolleyAt_[push.exit(t.trolleys)] >= 0, complete});
        if (!complete) break;
        steady = change <= push.tolerance;
        if (!steady) pushTrolleys(push, levelStep);
    }
    recorder_.finish(plan_.recordStep, steady);
    return steady;
}

// One cycle of `interval` seconds; false when the schedule has no steps left before
// the interval is over. `levelStep` counts the steps of the whole run, which pick the
// time levels.
bool Run::runCycle(ShelfStepper& stepper, double interval, int& levelStep)
{
    const TunnelLayout& t = setup_.tunnel;
    StepSchedule& schedule = setup_.schedule;
    const bool threeLevel = setup_.scheme == Scheme::threeLevel;
    double cycleTime = 0.0;
    int step = 1;
    while (cycleTime < interval) {
        if (step >= schedule.capacity() - 1) return false;
        ++step;
        ++levelStep;
        double length = schedule.lengthOf(step);
        const bool shortened = cycleTime + length > interval;
        if (shortened) length = interval - cycleTime;
        const bool jump = (step == 2 || shortened) && lastLength_ > 0 && length != lastLength_;
        cycleTime = cycleTime + length;
        time_ = time_ + length;
        plan_ = {levelStep, step, length, cycleTime, t.supply.at(time_), threeLevel && jump ? length / lastLength_ : 1.0};
        std::fill_n(largestChange_, participants_, 0.0);
        stepper.stepShelves(*this, levelStep);
        if (schedule.observes()) observeLargestChange(step);
        recorder_.stepDone(step, cycleTime, length);
        lastLength_ = length;
    }
    return true;
}

void Run::placeFirstTrolleys(const PushThrough& push)
{
    const int positions = setup_.tunnel.trolleys;
    for (int v = 0; v < positions; ++v) {
        trolleyAt_[v] = push.startFull ? v : -1;
        heldAtLastPush_[v] = false;
    }
    if (!push.startFull) trolleyAt_[push.entry(positions)] = 0;
    entered_ = push.startFull ? positions : 1;
}

// The trolley at the exit leaves and its place in the room goes to the one entering;
// until the tunnel is full, the one entering takes a place not used before.
void Run::pushTrolleys(const PushThrough& push, int levelStep)
{
    const int positions = setup_.tunnel.trolleys;
    const int exit = push.exit(positions);
    const int entry = push.entry(positions);
    const int towardsExit = push.againstAir ? -1 : 1;
    const int leaving = trolleyAt_[exit];
    for (int v = exit; v != entry; v -= towardsExit) trolleyAt_[v] = trolleyAt_[v - towardsExit];
    const int slot = leaving >= 0 ? leaving : entered_++;
    trolleyAt_[entry] = slot;
    enterTrolley(slot, levelStep);
}

// A trolley enters at the start temperature in the two levels the next step reads.
void Run::enterTrolley(int slot, int levelStep)
{
    const int shelves = setup_.tunnel.shelves;
    for (int h = 0; h < shelves; ++h) {
        const int product = slot * shelves + h;
        for (int step = levelStep - 1; step <= levelStep; ++step) {
            std::fill_n(level(product, step).data, fieldSize_, setup_.product.startTemperature);
            enthalpyKnown(product, step) = 0.0;
        }
        removed_[product] = 0.0;
    }
}

// Compares every position's newest fields with those at the push before and keeps
// them for the next push.
double Run::changeSinceLastPush(int levelStep)
{
    const TunnelLayout& t = setup_.tunnel;
    const GridShape& shape = context_.grid.shape;
    double change = 0.0;
    for (int v = 0; v < t.trolleys; ++v) {
        const bool held = trolleyAt_[v] >= 0;
        if (held != heldAtLastPush_[v]) change = std::numeric_limits<double>::infinity();
        heldAtLastPush_[v] = held;
        if (!held) continue;
        for (int h = 0; h < t.shelves; ++h) {
            const FieldRef now = level(trolleyAt_[v] * t.shelves + h, levelStep);
            const FieldRef before{atLastPush_ + (std::size_t(v) * t.shelves + h) * fieldSize_, shape.lineLength()};
            keepLarger(change, largestChange(now, before, shape));
            std::copy_n(now.data, fieldSize_, before.data);
        }
    }
    return change;
}

// T0 := T1 + (T0 - T1) * scale: the older level moved to one step length before the
// newer, along the line through both, since the scheme takes its levels one step
// apart.
void Run::rescaleOlderLevel(int product, int step, double scale) const
{
    const FieldRef older = level(product, step - 2);
    const FieldRef newer = level(product, step - 1);
    for (int k = 0; k < fieldSize_; ++k) {
        older.data[k] = newer.data[k] + (older.data[k] - newer.data[k]) * scale;
    }
}

// Every shelf is an air stream of its own, so shelves may go in any order and at the
// same time; participant p takes every `participants`-th shelf up to shelf
// shelves - 1 - p, in ascending order.
template <class Shelf>
void Run::forEachShelf(int p, int participants, Shelf shelf) const
{
    const int last = setup_.tunnel.shelves - 1 - p;
    for (int h = last % participants; h <= last; h += participants) shelf(h);
}

int Run::stepShelves(int p, int participants, int)
{
    int below = 0;
    forEachShelf(p, participants, [&](int shelf) {
        below += stepShelf(p, shelf, plan_);
        recordShelf(shelf, plan_);
    });
    return below;
}

// The products of one shelf in trolley order, since each trolley's air is the air
// that the one before it left; each product's record is held for recordShelf.
int Run::stepShelf(int p, int shelf, const StepPlan& plan)
{
    const TunnelLayout& t = setup_.tunnel;
    const ProductSpec& spec = setup_.product;
    StepTables& tables = tables_[p];
    StepScratch& scratch = scratch_[p];
    const int step = plan.step;
    double air = plan.supply;
    int below = 0;
    for (int v = 0; v < t.trolleys; ++v) {
        if (trolleyAt_[v] < 0) continue; // the air passes an empty position unchanged
        const int product = trolleyAt_[v] * t.shelves + shelf;
        const int place = v * t.shelves + shelf;
        const double speed = t.speedAt(v, shelf);
        const double h = surfaceCoefficient(t.surface, speed, air, t.airDensity, spec.length);
        // A rescaled older level is no longer the one whose enthalpies were carried.
        const bool rescaled = plan.olderScale != 1.0;
        if (rescaled) rescaleOlderLevel(product, step, plan.olderScale);
        const FieldRef T2 = level(product, step);
        const bool carried = !rescaled && enthalpyKnown(product, step - 2) != 0.0;
        EnthalpyCarry carry{carried ? enthalpyOf(product, step - 2) : nullptr, enthalpyOf(product, step - 1), false};
        const double q = stepProduct(context_, level(product, step - 2), level(product, step - 1), T2,
                                     plan.length, air, h, tables, scratch, &carry);
        enthalpyKnown(product, step - 1) = carry.middleKnown ? 1.0 : 0.0;
        removed_[product] = plan.length * q + removed_[product];
        const double after = airAfter(air, q, massFlow_[place], t.airSpecificHeat);
        // Without a node that is not a number, every node lies below the stop exactly
        // when the warmest does.
        const FieldExtremes e = extremesOf(T2, context_.grid.shape);
        const bool frozen = e.numbers && e.warmest < stop_;
        if (frozen) ++below;
        if (setup_.schedule.observes()) {
            keepLarger(largestChange_[p], largestChange(T2, level(product, step - 1), context_.grid.shape));
        }
        heldRecord(product, step) = {air, after, h, q, removed_[product], e, frozen};
        air = after;
    }
    return below;
}

// Tells the recorder of the shelf's products at the step of `plan`, in trolley order.
void Run::recordShelf(int shelf, const StepPlan& plan)
{
    const TunnelLayout& t = setup_.tunnel;
    for (int v = 0; v < t.trolleys; ++v) {
        if (trolleyAt_[v] < 0) continue;
        const int product = trolleyAt_[v] * t.shelves + shelf;
        const HeldRecord& r = heldRecord(product, plan.step);
        recorder_.product({v, shelf, plan.recordStep, plan.clock, level(product, plan.step), r.airMet, r.airAfter, r.h,
                           r.heatFlow, r.heatRemoved, r.belowStop, r.extremes});
    }
}

// ---------------------------------------------------------------------------
// A batch run stepped through by each participant

// Before any participant starts: nothing done, the first steps planned.
void Run::startThrough()
{
    for (Progress& p : progress_) {
        p.stepped.store(1, std::memory_order_relaxed);
        p.recorded.store(1, std::memory_order_relaxed);
    }
    planned_.store(1, std::memory_order_relaxed);
    announced_.store(1, std::memory_order_relaxed);
    abandoned_.store(false, std::memory_order_relaxed);
    planUpTo(6);
}

// Participant 0 lays out the steps up to `step` (at most the schedule's last) in
// order; the others step a step only once it is laid out.
void Run::planUpTo(int step)
{
    const int last = std::min(step, setup_.schedule.capacity() - 1);
    for (int k = planned_.load(std::memory_order_relaxed) + 1; k <= last; ++k) {
        plans_[k % ring] = batchPlan(k);
        planned_.store(k, std::memory_order_release);
    }
}

void Run::tell(int participants)
{
    news_.fetch_add(1, std::memory_order_acq_rel);
    if (participants > 1) news_.notify_all();
}

// The stop tests of the steps that every participant has stepped, in order, up to the
// first that every product passes or the schedule's last step.
void Run::learnStopTests(Standing& s, int participants) const
{
    const int lastOfSchedule = setup_.schedule.capacity() - 1;
    while (s.last == 0) {
        const int next = s.open + 1;
        if (next > lastOfSchedule) {
            s.last = s.open;
            return;
        }
        int below = 0;
        for (int q = 0; q < participants; ++q) {
            if (progress_[q].stepped.load(std::memory_order_acquire) < next) return;
            below += progress_[q].below[next % ring];
        }
        if (below == setup_.tunnel.products()) {
            s.last = next;
            s.frozen = true;
        } else {
            s.open = next;
        }
    }
}

// The recorder hears of a step once it is stepped and participant 0 has ended the
// step before.
bool Run::recordNext(int p, int participants, Standing& s)
{
    const int r = s.recorded + 1;
    if (r > s.stepped || announced_.load(std::memory_order_acquire) < r - 1) return false;
    const StepPlan& plan = plans_[r % ring];
    forEachShelf(p, participants, [&](int shelf) { recordShelf(shelf, plan); });
    s.recorded = r;
    progress_[p].recorded.store(r, std::memory_order_release);
    tell(participants);
    return true;
}

// Participant 0 ends every step that all have told the recorder of, and lays out the
// steps that the others may step next.
bool Run::announce(int participants)
{
    bool moved = false;
    for (;;) {
        const int k = announced_.load(std::memory_order_relaxed) + 1;
        for (int q = 0; q < participants; ++q) {
            if (progress_[q].recorded.load(std::memory_order_acquire) < k) return moved;
        }
        const StepPlan& plan = plans_[k % ring];
        recorder_.stepDone(plan.recordStep, plan.clock, plan.length);
        announced_.store(k, std::memory_order_release);
        planUpTo(k + 5);
        tell(participants);
        moved = true;
    }
}

// The next step, once it is laid out, the step three before it (whose time level and
// record it takes over) is told, and the step before is known not to be the last:
// from the stop tests of all, or at once where one of the participant's own products
// did not pass it. So no step beyond the last is ever stepped. Participant 0 steps it
// only after ending the step before, which may end the run with an exception.
bool Run::stepNext(int p, int participants, Standing& s)
{
    const int m = s.stepped + 1;
    if (m > setup_.schedule.capacity() - 1 || s.last > 0) return false;
    if (planned_.load(std::memory_order_acquire) < m) return false;
    if (m >= 5 && s.recorded < m - 3) return false;
    if (p == 0 && announced_.load(std::memory_order_acquire) < m - 1) return false;
    if (s.open < m - 1 && progress_[p].below[(m - 1) % ring] == s.ownProducts) return false;
    const StepPlan& plan = plans_[m % ring];
    int below = 0;
    forEachShelf(p, participants, [&](int shelf) { below += stepShelf(p, shelf, plan); });
    progress_[p].below[m % ring] = below;
    progress_[p].stepped.store(m, std::memory_order_release);
    s.stepped = m;
    tell(participants);
    return true;
}

BatchEnd Run::stepThrough(int p, int participants)
{
    Standing s;
    int occupied = 0;
    for (int v = 0; v < setup_.tunnel.trolleys; ++v) occupied += trolleyAt_[v] >= 0;
    forEachShelf(p, participants, [&](int) { s.ownProducts += occupied; });
    for (;;) {
        const unsigned seen = news_.load(std::memory_order_acquire);
        if (abandoned_.load(std::memory_order_acquire)) return {s.last, s.frozen};
        learnStopTests(s, participants);
        bool moved = recordNext(p, participants, s);
        if (p == 0) {
            try {
                moved = announce(participants) || moved;
            } catch (...) {
                abandoned_.store(true, std::memory_order_release);
                tell(participants);
                throw;
            }
        }
        const int done = p == 0 ? announced_.load(std::memory_order_relaxed) : s.recorded;
        if (s.last > 0 && done == s.last) return {s.last, s.frozen};
        moved = stepNext(p, participants, s) || moved;
        if (!moved) awaitChange(news_, seen);
    }
}

} // namespace tovrik
