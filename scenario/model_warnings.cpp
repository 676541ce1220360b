#include "scenario/model_warnings.h"

#include <algorithm>
#include <utility>

namespace tovrik::scenario::detail {
namespace {

// The property curves' two warnings (frystermo.cpp), word for word, and what they say.
struct Translation {
    std::string_view norwegian;
    std::string_view english;
};

constexpr Translation translations[] = {
    {"Feil temperaturen er under det absolutte null punkt!!!",
     "the enthalpy curve was asked for a temperature at or below absolute zero and gave its value at -273.15 °C"},
    {"Temperaturen er under det absolutte nullpunktet CP.  ",
     "the heat capacity curve was asked for a temperature at or below absolute zero and gave its value at "
     "-273.15 °C"},
};

} // namespace

std::string inEnglish(std::string_view modelLine)
{
    for (const Translation& t : translations) {
        if (t.norwegian == modelLine) return std::string(t.english);
    }
    return std::string(modelLine);
}

std::vector<WarningCount> WarningCounter::take()
{
    const std::lock_guard lock(mutex_);
    std::vector<WarningCount> heard = std::move(counts_);
    for (WarningCount& w : heard) w.text = inEnglish(w.text);
    return heard;
}

void WarningCounter::hear(void* counter, const char* line) noexcept
{
    static_cast<WarningCounter*>(counter)->count(line);
}

void WarningCounter::count(std::string_view line) noexcept
{
    const std::lock_guard lock(mutex_);
    const auto known =
        std::find_if(counts_.begin(), counts_.end(), [line](const WarningCount& w) { return w.text == line; });
    if (known != counts_.end()) {
        ++known->count;
        return;
    }
    // A warning the memory for its text cannot be found for goes uncounted: the model's
    // call must not fail.
    try {
        counts_.push_back({std::string(line), 1});
    } catch (const std::bad_alloc&) {
    }
}

} // namespace tovrik::scenario::detail
