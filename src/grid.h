// The nodes of a product's cross-section: rows across its height, columns across its
// width, their positions and the sizes of their control volumes. The outermost ring
// of nodes lies on the faces and carries the air; the interior nodes sit at the
// centres of equal cells.
#ifndef TOVRIK_GRID_H
#define TOVRIK_GRID_H

#include <array>

namespace tovrik {

// Bounds of a grid, in nodes along either direction, ring included: with fewer than 4
// the first and last interior cells would be the same cell; 400 keeps a field of one
// product within 1.3 MB.
inline constexpr int fewestNodes = 4;
inline constexpr int mostNodes = 400;

// Whether `n` nodes along one direction lie within the bounds.
constexpr bool nodeCountFits(int n)
{
    return n >= fewestNodes && n <= mostNodes;
}

// Positions of `n` evenly spaced nodes over `length` metres into `position`: the
// first and last on the faces, the others at the centres of n - 2 equal intervals.
void nodePositions(double length, int n, double* position);

// Control-volume size of node `k` among `n` nodes at `position`, m: nothing for the
// ring nodes, face to midpoint at the ends, midpoint to midpoint inside.
double controlVolume(int k, int n, const double* position);

// A grid of rows x columns nodes over a product `height` x `width` metres. Holds its
// tables in place, so that a grid costs no allocation.
class Grid {
  public:
    // Throws std::invalid_argument naming the bounds when a count lies outside them.
    Grid(double height, double width, int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    int nodes() const { return rows_ * columns_; }
    double y(int i) const { return y_[i]; }           // position of row i from the top, m
    double x(int j) const { return x_[j]; }           // position of column j, m
    const double* cellHeights() const { return dy_.data(); } // control volume of row i, m
    const double* cellWidths() const { return dx_.data(); }  // control volume of column j, m
    // The smallest distance between two neighbouring nodes, m.
    double smallestSpacing() const;

  private:
    int rows_;
    int columns_;
    std::array<double, mostNodes> y_;
    std::array<double, mostNodes> x_;
    std::array<double, mostNodes> dy_;
    std::array<double, mostNodes> dx_;
};

} // namespace tovrik

#endif
