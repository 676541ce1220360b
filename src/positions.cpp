#include "positions.h"

namespace tovrik {

void Positions::fill(int count)
{
    count_ = count;
    for (int v = 0; v < count; ++v) place_[v] = v;
    used_ = count;
    entries_ = 0;
    lastEntered_ = -1;
}

void Positions::clear(int count)
{
    count_ = count;
    for (int v = 0; v < count; ++v) place_[v] = -1;
    used_ = 0;
    entries_ = 0;
    lastEntered_ = -1;
}

int Positions::occupied() const
{
    int n = 0;
    for (int v = 0; v < count_; ++v) n += held(v);
    return n;
}

int Positions::enter(int position)
{
    place_[position] = used_;
    ++entries_;
    lastEntered_ = used_;
    return used_++;
}

int Positions::push(int entry, int exit)
{
    const int towardsExit = exit >= entry ? 1 : -1;
    const int leaving = place_[exit];
    for (int v = exit; v != entry; v -= towardsExit) place_[v] = place_[v - towardsExit];
    const int place = leaving >= 0 ? leaving : used_++;
    place_[entry] = place;
    ++entries_;
    lastEntered_ = place;
    return place;
}

} // namespace tovrik
