// Which trolley stands where: the positions of a tunnel one after the other along the
// air, each empty or holding a trolley, named by its place in the run's room (where
// its products' time levels are kept). A batch fills every position once; push-through
// moves the trolleys on one position a push.
#ifndef TOVRIK_POSITIONS_H
#define TOVRIK_POSITIONS_H

#include "tunnel.h"

namespace tovrik {

class Positions {
  public:
    // `count` positions (0 .. mostTrolleys), the trolley of place v at position v.
    void fill(int count);
    // `count` positions, all empty.
    void clear(int count);

    int count() const { return count_; }
    // The place of the trolley at `position`, or -1 where it is empty.
    int at(int position) const { return place_[position]; }
    bool held(int position) const { return place_[position] >= 0; }
    int occupied() const;
    // How many trolleys have entered since fill() or clear(), and the place of the last.
    int entries() const { return entries_; }
    int lastEntered() const { return lastEntered_; }

    // A trolley enters the empty `position` in a place not used before; returns it.
    int enter(int position);
    // The trolley at `exit` leaves, every other moves one position on towards it, and
    // one enters at `entry` in the place the leaving trolley had (or a place not used
    // before, while the tunnel fills); returns the place of the one entering.
    int push(int entry, int exit);

  private:
    int count_ = 0;
    int used_ = 0; // places that have held a trolley
    int entries_ = 0;
    int lastEntered_ = -1;
    int place_[mostTrolleys] = {};
};

} // namespace tovrik

#endif
