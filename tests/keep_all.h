// A recorder for the tests of the core: it keeps everything a run hands it.
#ifndef TOVRIK_TESTS_KEEP_ALL_H
#define TOVRIK_TESTS_KEEP_ALL_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "recorder.h"

namespace tovrik {

// A recorder that keeps everything: the field of every product at every step, its
// heat and air, and the order of the calls.
class KeepAll final : public Recorder {
  public:
    void start(const RunShape& s) override
    {
        shape = s;
        const std::size_t perStep = std::size_t(s.trolleys) * s.shelves;
        fields.assign(perStep * s.capacity * s.grid.nodes(), std::nan(""));
        heatFlow.assign(perStep * s.capacity, std::nan(""));
        heatRemoved.assign(perStep * s.capacity, std::nan(""));
        airMet.assign(perStep * s.capacity, std::nan(""));
        airAfter.assign(perStep * s.capacity, std::nan(""));
        coefficient.assign(perStep * s.capacity, std::nan(""));
        calls.assign(perStep * s.capacity, 0);
    }
    void product(const ProductStep& p) override
    {
        const std::size_t k = index(p.trolley, p.shelf, p.step);
        ++calls[k];
        heatFlow[k] = p.heatFlow;
        heatRemoved[k] = p.heatRemoved;
        airMet[k] = p.airMet;
        airAfter[k] = p.airAfter;
        coefficient[k] = p.h;
        const int n = shape.grid.nodes();
        const int length = shape.grid.lineLength();
        for (int i = 0; i < shape.grid.lines(); ++i) {
            for (int j = 0; j < length; ++j) fields[k * n + i * length + j] = p.field(i, j);
        }
    }
    void stepDone(int step, double time, double length) override
    {
        steps.push_back(step);
        times.push_back(time);
        lengths.push_back(length);
    }
    void finish(int last, bool wasFrozen) override
    {
        finalStep = last;
        frozen = wasFrozen;
    }

    std::size_t index(int trolley, int shelf, int step) const
    {
        return (std::size_t(trolley) * shape.shelves + shelf) * shape.capacity + step;
    }
    const double* field(int trolley, int shelf, int step) const
    {
        return &fields[index(trolley, shelf, step) * shape.grid.nodes()];
    }

    RunShape shape{};
    std::vector<double> fields, heatFlow, heatRemoved, airMet, airAfter, coefficient; // coefficient: W/(m2 K)
    std::vector<int> calls, steps;
    std::vector<double> times, lengths;
    int finalStep = -1;
    bool frozen = false;
};

} // namespace tovrik

#endif
