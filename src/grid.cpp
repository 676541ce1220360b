#include "grid.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tovrik {

void nodePositions(double length, int n, double* position)
{
    const double cell = length / (n - 2);
    for (int k = 0; k < n; ++k) {
        position[k] = k == 0 ? 0.0 : k == n - 1 ? length : cell / 2 + (k - 1) * cell;
    }
}

double controlVolume(int k, int n, const double* p)
{
    if (k == 0) return 0.0;
    if (k == 1) return (p[2] - p[1]) / 2 + p[1];
    if (k == n - 2) return (p[n - 1] - p[n - 2]) + (p[n - 2] - p[n - 3]) / 2;
    if (k == n - 1) return 0.0;
    return (p[k + 1] - p[k]) / 2 + (p[k] - p[k - 1]) / 2;
}

namespace {

void checkCount(const char* what, int n)
{
    if (nodeCountFits(n)) return;
    throw std::invalid_argument(std::string("a grid needs ") + std::to_string(fewestNodes) + " to " +
                                std::to_string(mostNodes) + " node " + what + ", not " +
                                std::to_string(n));
}

} // namespace

Grid::Grid(double height, double width, int rows, int columns) : rows_(rows), columns_(columns)
{
    checkCount("rows", rows);
    checkCount("columns", columns);
    nodePositions(height, rows, y_.data());
    nodePositions(width, columns, x_.data());
    for (int i = 0; i < rows; ++i) dy_[i] = controlVolume(i, rows, y_.data());
    for (int j = 0; j < columns; ++j) dx_[j] = controlVolume(j, columns, x_.data());
}

double Grid::smallestSpacing() const
{
    double smallest = y_[1] - y_[0];
    for (int i = 1; i < rows_; ++i) smallest = std::min(smallest, y_[i] - y_[i - 1]);
    for (int j = 1; j < columns_; ++j) smallest = std::min(smallest, x_[j] - x_[j - 1]);
    return smallest;
}

} // namespace tovrik
