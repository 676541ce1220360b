#include "run.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tovrik {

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
double largestChange(ConstFieldRef after, ConstFieldRef before, int rows, int columns)
{
    double largest = 0.0;
    for (int i = 1; i < rows - 1; ++i) {
        for (int j = 1; j < columns - 1; ++j) {
            keepLarger(largest, std::fabs(after(i, j) - before(i, j)));
        }
    }
    return largest;
}

} // namespace

int ShelfStepper::stepShelves(Run& run, int step)
{
    return run.stepShelves(0, 1, step);
}

namespace {

StepContext contextOf(const RunSetup& s)
{
    return {s.grid.rows(), s.grid.columns(), s.grid.cellWidths(), s.grid.cellHeights(),
            s.properties, s.product.resistances, s.product.length, s.scheme};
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
    const int rows = setup.grid.rows();
    const int columns = setup.grid.columns();
    const int products = t.products();
    if (room.size() < runRoom(rows, columns, products, participants, firstTables == nullptr)) {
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
    for (int k = 0; k < participants; ++k) {
        if (k == 0 && firstTables != nullptr) {
            tablesRoom_[0] = *firstTables;
        } else {
            tablesRoom_[k] = carveStepTables(p, rows, columns);
            p += stepTablesSize(rows, columns);
        }
        scratchRoom_[k] = carveStepScratch(p, rows, columns);
        p += stepScratchSize(rows, columns);
    }
    tables_ = tablesRoom_;
    scratch_ = scratchRoom_;
    stop_ = tovrik::stopTemperature(t.supply.temperature, setup.product.endTemperature);
}

FieldRef Run::level(int product, int step) const
{
    return {levels_ + (std::size_t(product) * 3 + step % 3) * fieldSize_, setup_.grid.columns()};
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
    const TunnelLayout& t = setup_.tunnel;
    startLevels();
    StepSchedule& schedule = setup_.schedule;
    recorder_.start({t.trolleys, t.shelves, setup_.grid.rows(), setup_.grid.columns(),
                     schedule.capacity(), setup_.product.startTemperature, stop_});
    time_ = 0.0;
    bool frozen = false;
    int step = 1;
    while (!frozen && step < schedule.capacity() - 1) {
        ++step;
        length_ = schedule.lengthOf(step);
        time_ = time_ + length_;
        supply_ = t.supply.at(time_);
        std::fill_n(largestChange_, participants_, 0.0);
        frozen = stepper.stepShelves(*this, step) == t.products();
        if (schedule.observes()) {
            for (int p = 1; p < participants_; ++p) keepLarger(largestChange_[0], largestChange_[p]);
            schedule.observe(step, largestChange_[0]);
        }
        recorder_.stepDone(step, time_, length_);
    }
    recorder_.finish(step, frozen);
    return frozen;
}

// Every shelf is an air stream of its own, so shelves may go in any order and at the
// same time; participant p takes every `participants`-th shelf up to shelf
// shelves - 1 - p, in ascending order.
int Run::stepShelves(int p, int participants, int step)
{
    const int last = setup_.tunnel.shelves - 1 - p;
    int below = 0;
    for (int shelf = last % participants; shelf <= last; shelf += participants) {
        below += stepShelf(p, shelf, step);
    }
    return below;
}

// The products of one shelf in trolley order, since each trolley's air is the air
// that the one before it left.
int Run::stepShelf(int p, int shelf, int step)
{
    const TunnelLayout& t = setup_.tunnel;
    const ProductSpec& spec = setup_.product;
    StepTables& tables = tables_[p];
    StepScratch& scratch = scratch_[p];
    double air = supply_;
    int below = 0;
    for (int v = 0; v < t.trolleys; ++v) {
        const int product = v * t.shelves + shelf;
        const double speed = t.speedAt(v, shelf);
        const double h = surfaceCoefficient(t.surface, speed, air, t.airDensity, spec.length);
        const FieldRef T2 = level(product, step);
        EnthalpyCarry carry{enthalpyKnown(product, step - 2) != 0.0 ? enthalpyOf(product, step - 2) : nullptr,
                            enthalpyOf(product, step - 1), false};
        const double q = stepProduct(context_, level(product, step - 2), level(product, step - 1), T2,
                                     length_, air, h, tables, scratch, &carry);
        enthalpyKnown(product, step - 1) = carry.middleKnown ? 1.0 : 0.0;
        removed_[product] = length_ * q + removed_[product];
        const double after = airAfter(air, q, massFlow_[product], t.airSpecificHeat);
        const bool frozen = allBelow(T2, context_.rows, context_.columns, stop_);
        if (frozen) ++below;
        if (setup_.schedule.observes()) {
            keepLarger(largestChange_[p], largestChange(T2, level(product, step - 1), context_.rows, context_.columns));
        }
        recorder_.product({v, shelf, step, time_, T2, air, after, h, q, removed_[product], frozen});
        air = after;
    }
    return below;
}

} // namespace tovrik
