// Inside the scenario layer: the warnings a model gives during one run, counted by
// their text and said to users in English. The model's own lines are Norwegian, as the
// C interface still prints them.
#ifndef TOVRIK_SCENARIO_MODEL_WARNINGS_H
#define TOVRIK_SCENARIO_MODEL_WARNINGS_H

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "scenario/results.h"
#include "warnings.h"

namespace tovrik::scenario::detail {

// A warning line of the model in English; a line it does not know, as it came.
std::string inEnglish(std::string_view modelLine);

// Counts the warnings a run's property curves send to its sink() by their text. A run
// may warn from every stepping thread at once.
class WarningCounter {
  public:
    WarningCounter() = default;
    WarningCounter(const WarningCounter&) = delete;
    WarningCounter& operator=(const WarningCounter&) = delete;

    // Where the warnings go to be counted; valid while the counter lives.
    tovrik::WarningSink sink() { return {&WarningCounter::hear, this}; }

    // The warnings heard, in English, in the order they first came.
    std::vector<WarningCount> take();

  private:
    static void hear(void* counter, const char* line) noexcept;
    void count(std::string_view line) noexcept;

    std::mutex mutex_;
    std::vector<WarningCount> counts_; // by the model's own text
};

} // namespace tovrik::scenario::detail

#endif
