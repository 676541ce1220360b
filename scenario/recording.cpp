#include "scenario/recording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "scenario/probes.h"

namespace tovrik::scenario::detail {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Whether a temperature is one: finite and above absolute zero, K.
std::optional<Breakdown::Cause> temperatureFault(double kelvin)
{
    if (!std::isfinite(kelvin)) return Breakdown::Cause::notFinite;
    if (!(kelvin > 0)) return Breakdown::Cause::belowAbsoluteZero;
    return std::nullopt;
}

// The heat flow first, then the air after the product, then its nodes line by line.
std::optional<Breakdown::Cause> productFault(const tovrik::ProductStep& s, const tovrik::GridShape& grid)
{
    if (!std::isfinite(s.heatFlow)) return Breakdown::Cause::notFinite;
    if (const auto fault = temperatureFault(s.airAfter)) return fault;
    for (int i = 0; i < grid.lines(); ++i) {
        for (int j = 0; j < grid.lineLength(); ++j) {
            if (const auto fault = temperatureFault(s.field(i, j))) return fault;
        }
    }
    return std::nullopt;
}

unsigned char faultCode(std::optional<Breakdown::Cause> fault)
{
    return fault ? static_cast<unsigned char>(1 + static_cast<int>(*fault)) : 0;
}

// The products whose fields `choice` keeps at its steps, as a slot per product
// (trolley by shelf) or -1.
std::vector<int> productSlots(int trolleys, int shelves, const FieldChoice& choice)
{
    std::vector<int> slot(std::size_t(trolleys) * shelves, -1);
    int next = 0;
    if (choice.products == FieldChoice::Products::all) {
        for (int& s : slot) s = next++;
    } else if (choice.products == FieldChoice::Products::some) {
        for (const Slot& p : choice.some) {
            int& s = slot[std::size_t(p.vogn) * shelves + p.hylle];
            if (s < 0) s = next++;
        }
    }
    return slot;
}

// The steps whose fields `choice` keeps, as a slot per step or -1; the final step
// (a step left open) comes from the newest field instead.
std::vector<int> stepSlots(int capacity, const FieldChoice& choice)
{
    std::vector<int> slot(capacity, -1);
    int next = 0;
    for (int step = 0; step < capacity; ++step) {
        const bool listed = std::any_of(choice.steps.begin(), choice.steps.end(),
                                        [step](const std::optional<int>& s) { return s == step; });
        if (choice.everyStep || listed) slot[step] = next++;
    }
    return slot;
}

int countKept(const std::vector<int>& slots)
{
    return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](int s) { return s >= 0; }));
}

} // namespace

std::size_t Recording::bytesFor(int trolleys, int shelves, const tovrik::GridShape& grid, int capacity,
                                const FieldChoice& choice, std::size_t probes)
{
    const std::size_t products = std::size_t(trolleys) * shelves;
    const std::size_t field = grid.nodes();
    const std::size_t series = products * capacity;
    const std::size_t doubles = (std::size_t(trolleys) + 1) * shelves * capacity + 6 * series +
                                capacity + products * field +
                                std::size_t(countKept(productSlots(trolleys, shelves, choice))) *
                                    countKept(stepSlots(capacity, choice)) * field +
                                probes * capacity;
    return doubles * sizeof(double) + 2 * series + capacity * sizeof(std::int32_t) +
           probes * (sizeof(RecordedProbe) + sizeof(std::size_t)) + (products + 1) * sizeof(std::size_t);
}

Recording::Recording(int trolleys, int shelves, const tovrik::GridShape& grid, int capacity,
                     const FieldChoice& choice, std::vector<RecordedProbe> probes, StepHook hook)
    : trolleys_(trolleys), shelves_(shelves), grid_(grid), fieldSize_(grid.nodes()), capacity_(capacity),
      hook_(std::move(hook)), probes_(std::move(probes)), productSlot_(productSlots(trolleys, shelves, choice)),
      stepSlot_(stepSlots(capacity, choice))
{
    orderProbes();
    const std::size_t products = std::size_t(trolleys) * shelves;
    const std::size_t series = products * capacity;
    const std::size_t field = fieldSize_;
    seconds_.assign(capacity, 0);
    airMet_.assign((std::size_t(trolleys) + 1) * shelves * capacity, 0.0);
    for (auto* v : {&heatFlow_, &heatRemoved_, &coefficient_, &warmestInterior_, &coldestInterior_, &warmestAll_}) {
        v->assign(series, 0.0);
    }
    warmestNode_.assign(capacity, -inf);
    belowStop_.assign(series, 0);
    fault_.assign(series, 0);
    last_.assign(products * field, 0.0);
    keptProducts_ = countKept(productSlot_);
    keptSteps_ = countKept(stepSlot_);
    const std::size_t kept = std::size_t(keptProducts_) * keptSteps_ * field;
    if (kept > 0) {
        kept_.reset(static_cast<double*>(std::calloc(kept, sizeof(double))));
        if (!kept_) throw std::bad_alloc();
    }
}

// The probes grouped by their product, in the order given within one, so that a
// product step finds its own.
void Recording::orderProbes()
{
    const std::size_t products = std::size_t(trolleys_) * shelves_;
    probeStart_.assign(products + 1, 0);
    for (const RecordedProbe& p : probes_) ++probeStart_[std::size_t(p.trolley) * shelves_ + p.shelf + 1];
    for (std::size_t k = 0; k < products; ++k) probeStart_[k + 1] += probeStart_[k];
    probeOrder_.assign(probes_.size(), 0);
    std::vector<std::size_t> next(probeStart_.begin(), probeStart_.end() - 1);
    for (std::size_t n = 0; n < probes_.size(); ++n) {
        probeOrder_[next[std::size_t(probes_[n].trolley) * shelves_ + probes_[n].shelf]++] = n;
    }
    probeTemperature_.assign(probes_.size() * capacity_, 0.0);
}

int Recording::keptSlot(int step) const
{
    return step >= 0 && step < capacity_ ? stepSlot_[step] : -1;
}

int Recording::keptProduct(int v, int h) const
{
    return productSlot_[std::size_t(v) * shelves_ + h];
}

// Steps 0 and 1: the start temperature in every node and in the air met by every
// trolley and the exit; no time has passed and no heat has flowed.
void Recording::start(const tovrik::RunShape& shape)
{
    const double T = shape.startTemperature;
    const std::size_t field = fieldSize_;
    for (int v = 0; v <= trolleys_; ++v) {
        for (int h = 0; h < shelves_; ++h) {
            for (int step = 0; step < 2; ++step) airMet_[at(v, h, step)] = T;
        }
    }
    for (int v = 0; v < trolleys_; ++v) {
        for (int h = 0; h < shelves_; ++h) {
            for (int step = 0; step < 2; ++step) {
                warmestInterior_[at(v, h, step)] = std::max(-inf, T);
                coldestInterior_[at(v, h, step)] = std::min(inf, T);
                warmestAll_[at(v, h, step)] = std::max(-inf, T);
                belowStop_[at(v, h, step)] = T < shape.stopTemperature;
                const int p = keptProduct(v, h);
                const int s = keptSlot(step);
                if (p >= 0 && s >= 0) std::fill_n(&kept_[(std::size_t(p) * keptSteps_ + s) * field], field, T);
            }
            std::fill_n(&last_[(std::size_t(v) * shelves_ + h) * field], field, T);
        }
    }
    for (std::size_t n = 0; n < probes_.size(); ++n) {
        for (int step = 0; step < 2; ++step) probeTemperature_[n * capacity_ + step] = T;
    }
    if (trolleys_ > 0 && shelves_ > 0) warmestNode_[0] = warmestNode_[1] = std::max(-inf, T);
}

void Recording::product(const tovrik::ProductStep& s)
{
    const std::size_t k = at(s.trolley, s.shelf, s.step);
    airMet_[k] = s.airMet;
    airMet_[at(s.trolley + 1, s.shelf, s.step)] = s.airAfter;
    heatFlow_[k] = s.heatFlow;
    heatRemoved_[k] = s.heatRemoved;
    coefficient_[k] = s.h;
    belowStop_[k] = s.belowStop;
    // The field's extremes, found by the run, show most steps free of a fault; only a
    // step that may have one is looked through node by node for its cause.
    const tovrik::FieldExtremes& e = s.extremes;
    const bool sound = std::isfinite(s.heatFlow) && !temperatureFault(s.airAfter) && e.numbers &&
                       e.warmest < inf && e.coldest > 0;
    fault_[k] = sound ? 0 : faultCode(productFault(s, grid_));
    warmestInterior_[k] = e.warmestInterior;
    coldestInterior_[k] = e.coldestInterior;
    warmestAll_[k] = e.warmest;
    const std::size_t field = fieldSize_;
    const int n = grid_.lineLength();
    double* last = &last_[(std::size_t(s.trolley) * shelves_ + s.shelf) * field];
    for (int i = 0; i < grid_.lines(); ++i) std::memcpy(last + i * n, s.field.row(i), n * sizeof(double));
    recordProbes(std::size_t(s.trolley) * shelves_ + s.shelf, s.step, last);
    const int p = keptProduct(s.trolley, s.shelf);
    const int slot = keptSlot(s.step);
    if (p >= 0 && slot >= 0) std::memcpy(&kept_[(std::size_t(p) * keptSteps_ + slot) * field], last, field * sizeof(double));
}

void Recording::recordProbes(std::size_t product, int step, const double* field)
{
    for (std::size_t k = probeStart_[product]; k < probeStart_[product + 1]; ++k) {
        const std::size_t n = probeOrder_[k];
        probeTemperature_[n * capacity_ + step] = probes_[n].stencil.apply(field);
    }
}

void Recording::stepDone(int step, double time, double)
{
    seconds_[step] = static_cast<std::int32_t>(time);
    double warmest = -inf;
    for (int v = 0; v < trolleys_; ++v) {
        for (int h = 0; h < shelves_; ++h) warmest = std::max(warmest, warmestAll_[at(v, h, step)]);
    }
    warmestNode_[step] = warmest;
    finalStep_ = step;
    if (hook_) hook_(step, seconds_[step], warmest);
}

void Recording::finish(int finalStep, bool)
{
    finalStep_ = finalStep;
}

std::optional<Breakdown::Cause> Recording::fault(int v, int h, int step) const
{
    const unsigned char code = fault_[at(v, h, step)];
    if (code == 0) return std::nullopt;
    return static_cast<Breakdown::Cause>(code - 1);
}

std::vector<RecordedProbe> recordedProbes(const Scenario& scenario, const tovrik::Grid& grid)
{
    std::vector<RecordedProbe> out;
    for (const ProbePoint& p : probePoints(scenario)) out.push_back({p.vogn, p.hylle, grid.stencil(p.point)});
    if (out.empty()) return out;
    const ProduktSettings& product = scenario.produkt;
    const tovrik::Stencil centre = grid.stencil(centreOf(product));
    const tovrik::Stencil surface = grid.stencil(surfaceOf(product));
    for (int v = 0; v < product.antallVogner; ++v) {
        for (int h = 0; h < product.antallHOY; ++h) {
            out.push_back({v, h, centre});
            out.push_back({v, h, surface});
        }
    }
    return out;
}

const double* Recording::lastField(int v, int h) const
{
    return &last_[(std::size_t(v) * shelves_ + h) * fieldSize_];
}

const double* Recording::field(int v, int h, int step) const
{
    if (step == finalStep_) return lastField(v, h);
    const int p = keptProduct(v, h);
    const int s = keptSlot(step);
    if (p < 0 || s < 0) return nullptr;
    return &kept_[(std::size_t(p) * keptSteps_ + s) * fieldSize_];
}

} // namespace tovrik::scenario::detail
