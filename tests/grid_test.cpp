// The nodes of a product's cross-section and their control volumes (grid.h).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "grid.h"

namespace {

using tovrik::RectangleGrid;

TEST(Grid, ProductOf8By48Centimetres)
{
    const RectangleGrid g(0.08, 0.48, 10, 50);
    constexpr double tol = 1e-15; // m: a few units in the last place of 0.01 m
    for (int i = 0; i < 10; ++i) {
        const double forventet = i == 0 ? 0.0 : i == 9 ? 0.08 : 0.005 + 0.01 * (i - 1);
        EXPECT_NEAR(g.y(i), forventet, tol) << i;
    }
    for (int j = 0; j < 50; ++j) {
        const double forventet = j == 0 ? 0.0 : j == 49 ? 0.48 : 0.005 + 0.01 * (j - 1);
        EXPECT_NEAR(g.x(j), forventet, 10 * tol) << j;
    }
    const double* fY = g.cellHeights();
    const double* fX = g.cellWidths();
    EXPECT_EQ(fY[0], 0.0);
    EXPECT_EQ(fY[9], 0.0);
    for (int i = 1; i < 9; ++i) EXPECT_NEAR(fY[i], 0.01, tol) << i;
    EXPECT_EQ(fX[0], 0.0);
    EXPECT_EQ(fX[49], 0.0);
    for (int j = 1; j < 49; ++j) EXPECT_NEAR(fX[j], 0.01, 10 * tol) << j;
}

// Any grid from 4 nodes up, in either direction: the ring has no volume, the interior
// cells are equal and together they tile the product.
struct GridCase {
    const char* name;
    double Hoyde, Bredde;
    int nodeh, nodeb;
};

class GridSizes : public ::testing::TestWithParam<GridCase> {};

TEST_P(GridSizes, CellsAreEqualAndTileTheProduct)
{
    const GridCase c = GetParam();
    const RectangleGrid g(c.Hoyde, c.Bredde, c.nodeh, c.nodeb);
    const double ah = c.Hoyde / (c.nodeh - 2);
    const double ab = c.Bredde / (c.nodeb - 2);
    const double* fY = g.cellHeights();
    const double* fX = g.cellWidths();
    EXPECT_EQ(fY[0], 0.0);
    EXPECT_EQ(fY[c.nodeh - 1], 0.0);
    EXPECT_EQ(fX[0], 0.0);
    EXPECT_EQ(fX[c.nodeb - 1], 0.0);
    double sumY = 0.0;
    for (int i = 0; i < c.nodeh; ++i) sumY += fY[i];
    double sumX = 0.0;
    for (int j = 0; j < c.nodeb; ++j) sumX += fX[j];
    EXPECT_NEAR(sumY, c.Hoyde, 1e-14 * c.Hoyde * c.nodeh);
    EXPECT_NEAR(sumX, c.Bredde, 1e-14 * c.Bredde * c.nodeb);
    for (int i = 1; i < c.nodeh - 1; ++i) EXPECT_NEAR(fY[i], ah, 1e-13 * ah) << "row " << i;
    for (int j = 1; j < c.nodeb - 1; ++j) EXPECT_NEAR(fX[j], ab, 1e-13 * ab) << "column " << j;
    EXPECT_EQ(g.y(0), 0.0);
    EXPECT_EQ(g.x(0), 0.0);
    EXPECT_EQ(g.y(c.nodeh - 1), c.Hoyde);
    EXPECT_EQ(g.x(c.nodeb - 1), c.Bredde);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GridSizes,
                         ::testing::Values(GridCase{"RunsGrid", 0.08, 0.48, 10, 50},
                                           GridCase{"TwoInteriorNodesEachWay", 0.1, 0.3, 4, 4},
                                           GridCase{"OddSizesFewRows", 0.137, 0.291, 4, 50},
                                           GridCase{"OddSizesFewColumns", 0.291, 0.137, 10, 4},
                                           GridCase{"FlatAndWide", 0.0625, 1.7, 7, 23},
                                           GridCase{"Small", 0.01, 0.1, 5, 5}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// With four nodes the rules for the first and the last interior node each give the
// whole interval: face to midpoint plus midpoint to the node past it.
TEST(Grid, FourNodesGiveTwoFullCells)
{
    const RectangleGrid g(0.2, 0.06, 4, 4);
    EXPECT_DOUBLE_EQ(g.cellHeights()[1], 0.1);
    EXPECT_DOUBLE_EQ(g.cellHeights()[2], 0.1);
    EXPECT_DOUBLE_EQ(g.cellWidths()[1], 0.03);
    EXPECT_DOUBLE_EQ(g.cellWidths()[2], 0.03);
    EXPECT_DOUBLE_EQ(g.y(1), 0.05);
    EXPECT_DOUBLE_EQ(g.y(2), 0.15);
}

// The control volumes are made from the node positions, not from the product sizes
// directly: an uneven placement of the nodes shows in them.
TEST(Grid, ControlVolumesFollowTheNodePositions)
{
    const double y[6] = {0.0, 0.01, 0.03, 0.06, 0.1, 0.12};
    EXPECT_EQ(tovrik::controlVolume(0, 6, y), 0.0);
    EXPECT_DOUBLE_EQ(tovrik::controlVolume(1, 6, y), 0.02);  // 0 .. midpoint 0.02
    EXPECT_DOUBLE_EQ(tovrik::controlVolume(2, 6, y), 0.025); // 0.02 .. 0.045
    EXPECT_DOUBLE_EQ(tovrik::controlVolume(3, 6, y), 0.035); // 0.045 .. 0.08
    EXPECT_DOUBLE_EQ(tovrik::controlVolume(4, 6, y), 0.04);  // 0.08 .. 0.12
    EXPECT_EQ(tovrik::controlVolume(5, 6, y), 0.0);
}

} // namespace

namespace {

// The rectangle as the product step reads it: its nodes as lines along its columns,
// its cells along each axis, the faces top, bottom and the two sides with the
// packaging each carries, and the line solves along the rows before those along the
// columns.
TEST(GridKinds, TheRectangleHandsOverItsTables)
{
    const tovrik::MadeGrid made(RectangleGrid::kind, {{0.1, 0.4, 0.0}, {6, 9, 1}});
    const tovrik::Grid& g = made.grid();
    const tovrik::GridTables& t = g.tables();
    EXPECT_EQ(t.shape.kind, "rectangle");
    EXPECT_EQ(t.shape.axes, 2);
    EXPECT_EQ(t.shape.nodes(), 54);
    EXPECT_EQ(t.shape.lines(), 6);
    EXPECT_EQ(t.shape.lineLength(), 9);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(t.shape.lineOnFace(i), i == 0 || i == 5) << i;
    const auto& rectangle = dynamic_cast<const RectangleGrid&>(g);
    EXPECT_EQ(t.cells[0], rectangle.cellHeights());
    EXPECT_EQ(t.cells[1], rectangle.cellWidths());
    ASSERT_EQ(t.faceCount, 4);
    const tovrik::FaceResistances packaging{0.01, 0.02, 0.03};
    const double resistances[4] = {0.01, 0.03, 0.02, 0.02};
    for (int f = 0; f < 4; ++f) {
        EXPECT_EQ(t.faces[f].axis, f < 2 ? 0 : 1) << f;
        EXPECT_EQ(t.faces[f].last, f % 2 == 1) << f;
        EXPECT_EQ(tovrik::resistanceOf(packaging, t.faces[f].packaging), resistances[f]) << f;
    }
    ASSERT_EQ(t.lineSolveCount, 2);
    EXPECT_EQ(t.lineSolveAxes[0], 1);
    EXPECT_EQ(t.lineSolveAxes[1], 0);
}

// Interior nodes and their volumes, in the field's order: the ring has none, and the
// volumes tile the product.
TEST(GridKinds, InteriorVolumesTileTheProduct)
{
    const RectangleGrid g(0.1, 0.4, 6, 9);
    const std::vector<tovrik::NodeVolume> cells = g.interiorVolumes(0.6);
    ASSERT_EQ(cells.size(), 4u * 7u);
    EXPECT_EQ(cells.front().node, 1 * 9 + 1);
    EXPECT_EQ(cells.back().node, 4 * 9 + 7);
    double total = 0;
    for (const tovrik::NodeVolume& c : cells) {
        EXPECT_TRUE(g.interior(c.node));
        EXPECT_EQ(c.volume, g.cellWidths()[c.node % 9] * g.cellHeights()[c.node / 9] * 0.6);
        total += c.volume;
    }
    EXPECT_NEAR(total, 0.1 * 0.4 * 0.6, 1e-15);
    EXPECT_FALSE(g.interior(0));
    EXPECT_FALSE(g.interior(9 + 8));
}

// Every kind is found by its name, with a name for each of its axes; a name that is
// no kind, or sizes the kind refuses, are refused with the reason.
TEST(GridKinds, AreMadeByNameAndRefuseWhatTheyCannotBe)
{
    ASSERT_FALSE(tovrik::gridKinds().empty());
    EXPECT_EQ(tovrik::gridKinds().front().name, RectangleGrid::kind);
    for (const tovrik::GridKind& k : tovrik::gridKinds()) {
        EXPECT_EQ(&tovrik::gridKind(k.name), &k);
        for (int a = 0; a < k.axes; ++a) {
            EXPECT_FALSE(k.axis[a].name.empty() || k.axis[a].position.empty() || k.axis[a].meaning.empty());
        }
    }
    try {
        const tovrik::MadeGrid made("cone", {{0.1, 0.1, 0.0}, {10, 10, 1}});
        ADD_FAILURE() << "a cone was made";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("\"cone\""), std::string::npos) << e.what();
    }
    EXPECT_THROW(tovrik::MadeGrid(RectangleGrid::kind, {{0.1, 0.1, 0.0}, {3, 10, 1}}), std::invalid_argument);
}

} // namespace

namespace {

// The temperature a stencil gives from a field of `f` at every node of `g`.
template <typename Field>
double interpolated(const RectangleGrid& g, const tovrik::ProductPoint& point, Field f)
{
    std::vector<double> field;
    for (int i = 0; i < g.rows(); ++i) {
        for (int j = 0; j < g.columns(); ++j) field.push_back(f(g.y(i), g.x(j)));
    }
    return g.stencil(point).apply(field.data());
}

// Bilinear interpolation is exact for a field a + b y + c x + d x y, which is linear
// along each axis, at any point, however unevenly the nodes lie (the ring's half cells).
TEST(GridStencil, ExactForABilinearField)
{
    const RectangleGrid g(0.1, 0.4, 10, 50);
    const auto bilinear = [](double y, double x) { return 250 + 40 * y - 12 * x + 300 * x * y; };
    const tovrik::ProductPoint points[] = {
        {0.0, 0.0, 0.3}, {0.1, 0.4, 0.0}, {0.003, 0.2, 0.3}, {0.05, 0.123, 0.6}, {0.0999, 0.001, 0.3}};
    for (const tovrik::ProductPoint& p : points) {
        // Rounding in the weights of the few nodes: a few units in the last place of 260 K.
        EXPECT_NEAR(interpolated(g, p, bilinear), bilinear(p[0], p[1]), 1e-12) << p[0] << ", " << p[1];
    }
}

// Between nodes, a curved field is off by at most what the spacing allows: for
// sin(pi y / H) the error of linear interpolation is at most h^2/8 |f''|.
TEST(GridStencil, CurvedFieldWithinTheInterpolationBound)
{
    const double H = 0.1;
    const RectangleGrid g(H, 0.4, 10, 50);
    const double pi = 3.141592653589793;
    const auto curved = [&](double y, double) { return std::sin(pi * y / H); };
    const double spacing = H / 8;
    const double bound = spacing * spacing / 8 * (pi / H) * (pi / H);
    for (double y = 0; y <= H; y += H / 37) {
        EXPECT_LE(std::abs(interpolated(g, {y, 0.17, 0.3}, curved) - curved(y, 0)), bound) << y;
    }
}

// A point on a node takes that node alone, with weight 1: its temperature exactly.
TEST(GridStencil, NodeIsItsOwnTemperature)
{
    const RectangleGrid g(0.1, 0.4, 10, 50);
    for (const auto& [i, j] : {std::pair{0, 0}, std::pair{4, 17}, std::pair{9, 49}, std::pair{1, 48}}) {
        const tovrik::Stencil s = g.stencil({g.y(i), g.x(j), 0.3});
        ASSERT_EQ(s.count, 1) << i << ", " << j;
        EXPECT_EQ(s.node[0], i * 50 + j);
        EXPECT_EQ(s.weight[0], 1.0);
    }
}

TEST(GridStencil, PointOutsideTheProductIsRefused)
{
    const RectangleGrid g(0.1, 0.4, 10, 50);
    EXPECT_THROW((void)g.stencil({0.1000001, 0.2, 0.3}), std::invalid_argument);
    EXPECT_THROW((void)g.stencil({0.05, -0.001, 0.3}), std::invalid_argument);
    EXPECT_THROW((void)g.stencil({std::nan(""), 0.2, 0.3}), std::invalid_argument);
}

} // namespace
