// The run of a scenario: the one place where the program starts the model, and the
// progress line that follows it on a terminal.
#ifndef FRYSETUNNEL_RUN_H
#define FRYSETUNNEL_RUN_H

#include <cstdint>
#include <cstdio>
#include <functional>

#include "frysprodukt.h"

namespace frysetunnel {

// Hears of every computed step, with the model as it stands after that step.
using StepObserver = std::function<void(const tovrik::modell& m, int steg, std::int32_t sekunder)>;

// Runs the parameters set in `m` to the end: true when every product froze, false when
// the step table ran out first. The shelves are stepped on up to `shelfThreads`
// threads; the results are the same to the bit for every count.
bool runTunnel(tovrik::modell& m, const StepObserver& onStep = {}, int shelfThreads = 1);

// One thread per core, at least one: the default for the shelves of a run.
int coreCount();

// Whether a progress line belongs on standard error: only on a terminal, and not when quiet.
bool progressWanted(bool quiet);

// One line on a terminal, rewritten in place at every step: the step, the simulated
// time, and how far the warmest node still is above the stop temperature.
class ProgressLine {
  public:
    explicit ProgressLine(std::FILE* out) : out_(out) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    void update(const tovrik::modell& m, int steg, std::int32_t sekunder);
    // Erases the line, so that what follows starts on a clean line.
    void clear();

  private:
    std::FILE* out_;
    bool shown_ = false;
};

} // namespace frysetunnel

#endif
