#include "run.h"

#include <fmt/format.h>
#include <unistd.h>

namespace frysetunnel {

bool progressWanted(bool quiet)
{
    return !quiet && isatty(fileno(stderr)) == 1;
}

void ProgressLine::update(const StepProgress& progress)
{
    // Carriage return, the line, then erase whatever a longer earlier line left.
    const std::string cycle = progress.cycle > 0 ? fmt::format("cycle {:3}  ", progress.cycle) : std::string();
    fmt::print(out_, "\r{}step {:3}  {:>9}  warmest node {:.2f} K above the stop temperature\x1b[K", cycle,
               progress.steg, clockTime(progress.seconds), progress.warmestAboveStop);
    std::fflush(out_);
    shown_ = true;
}

void ProgressLine::clear()
{
    if (!shown_) return;
    fmt::print(out_, "\r\x1b[K");
    std::fflush(out_);
    shown_ = false;
}

} // namespace frysetunnel
