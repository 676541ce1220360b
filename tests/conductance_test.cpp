// The link conductances of a product: harmonic means inside, surface links on the ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "grid.h"
#include "properties.h"
#include "scheme.h"

namespace {

using namespace tovrik;

constexpr double null = 273.15; // K at 0 C

const WarningSink quiet{[](void*, const char*) noexcept {}, nullptr};
const FittedCurves curves(1050.0, nullptr, quiet);

// The links of one product on a grid of rows x columns nodes, in tables laid out as
// wide as the 10 x 50 grid whatever the grid, with the step's surface coefficient
// 25 W/(m2 K): a link written outside the grid shows there.
struct Links {
    RectangleGrid grid;
    FaceResistances resistances{0.0, 0.0, 0.0};
    std::vector<double> kX = std::vector<double>(10 * 49, -1.0); // no link is ever negative
    std::vector<double> kY = std::vector<double>(9 * 50, -1.0);
    std::vector<double> room;
    double h = 25.0;

    Links(double height, double width, int rows = 10, int columns = 50)
        : grid(height, width, rows, columns), room(stepTablesSize(rectangleShape(rows, columns)) + stepScratchSize(rectangleShape(rows, columns)))
    {
    }

    // The links from field T, rows x columns with rows `columns` apart.
    void from(const std::vector<double>& T)
    {
        const int rows = grid.rows(), columns = grid.columns();
        StepTables t = carveStepTables(room.data(), rectangleShape(rows, columns));
        t.kX = {kX.data(), 49};
        t.kY = {kY.data(), 50};
        t.h = &h;
        StepScratch s = carveStepScratch(room.data() + stepTablesSize(rectangleShape(rows, columns)),
                                         rectangleShape(rows, columns));
        const StepContext c{grid.tables(), curves, resistances, 0.6};
        conductanceTables(c, {T.data(), columns}, t, s);
    }
    double x(int i, int j) const { return kX[i * 49 + j]; }
    double y(int i, int j) const { return kY[i * 50 + j]; }
};

// Temperatures that differ from node to node, between -25 C and +5 C, so that every
// harmonic mean has two different arguments.
std::vector<double> unevenField(int rows, int columns)
{
    std::vector<double> T(std::size_t(rows) * columns);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) T[i * columns + j] = null - 25.0 + 30.0 * ((7 * i + 13 * j) % 31) / 31.0;
    }
    return T;
}

double linkOf(double T1, double T2)
{
    return harmonicMean(curves.conductivity(T1), curves.conductivity(T2));
}

TEST(Konduktivitet, HarmonicMeanOfTheTwoNodes)
{
    // k is about 0.498 W/(m K) at -2 C and 1.49 at -10 C: 2 k1 k2 / (k1 + k2) = 0.746.
    EXPECT_NEAR(linkOf(null - 2.0, null - 10.0), 0.746, 0.001);
    EXPECT_EQ(linkOf(null - 2.0, null - 10.0), linkOf(null - 10.0, null - 2.0));
    // The mean lies nearer the smaller conductivity.
    const double k1 = curves.conductivity(null - 2.0);
    const double k2 = curves.conductivity(null - 10.0);
    EXPECT_LT(linkOf(null - 2.0, null - 10.0), (k1 + k2) / 2);
    for (const double t : {null + 20.0, null - 2.0, null - 10.0, null - 60.0}) {
        SCOPED_TRACE(t);
        EXPECT_DOUBLE_EQ(linkOf(t, t), curves.conductivity(t));
    }
    EXPECT_NEAR(linkOf(null - 10.0, null - 10.0), 1.49, 0.005);
}

// Surface links: the face's surface conductance 1 / (1/h + resistance) times the
// interior cell size along the link, in every row and column, the ring included.
struct Flater {
    const char* name;
    double over, siden, under;     // m2 K/W
    double Uover, Usiden, Uunder;  // W/(m2 K), worked out by hand
};

class Overflateledd : public ::testing::TestWithParam<Flater> {};

TEST_P(Overflateledd, CarryTheFaceConductance)
{
    const Flater f = GetParam();
    // Rows 0.02 m high, columns 0.01 m wide: a swap of the two cell sizes shows.
    Links links(0.16, 0.48);
    links.resistances = {f.over, f.siden, f.under};
    links.from(unevenField(10, 50));
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(links.x(i, 0), f.Usiden * 0.01, 1e-14);
        EXPECT_NEAR(links.x(i, 48), f.Usiden * 0.01, 1e-14);
    }
    for (int j = 0; j < 50; ++j) {
        SCOPED_TRACE(j);
        EXPECT_NEAR(links.y(0, j), f.Uover * 0.02, 1e-14);
        EXPECT_NEAR(links.y(8, j), f.Uunder * 0.02, 1e-14);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resistances, Overflateledd,
    ::testing::Values(Flater{"SameOnEveryFace", 0.01, 0.01, 0.01, 20.0, 20.0, 20.0}, // 1 / (0.04 + 0.01)
                      Flater{"FilmAlone", 0.0, 0.0, 0.0, 25.0, 25.0, 25.0},
                      Flater{"EachFaceItsOwn", 0.01, 0.0, 0.06, 20.0, 25.0, 10.0}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(Konduktivitetstabeller, SideLinksOfTwoTenthsOnTheRunsGrid)
{
    Links links(0.08, 0.48);
    links.resistances.sides = 0.01;
    links.from(std::vector<double>(10 * 50, 0.0));
    for (int i = 0; i < 10; ++i) {
        EXPECT_NEAR(links.x(i, 0), 0.2, 1e-15) << i;
        EXPECT_NEAR(links.x(i, 48), 0.2, 1e-15) << i;
    }
}

// Every other link, the ones along the faces between two ring nodes included, is the
// harmonic mean of its two nodes in the field given.
TEST(Konduktivitetstabeller, InnerLinksFromTheGivenField)
{
    Links links(0.08, 0.48);
    const std::vector<double> T = unevenField(10, 50);
    links.from(T);
    for (int i = 0; i < 10; ++i) {
        for (int j = 1; j <= 47; ++j) {
            ASSERT_EQ(links.x(i, j), linkOf(T[i * 50 + j], T[i * 50 + j + 1])) << i << ',' << j;
        }
    }
    for (int i = 1; i <= 7; ++i) {
        for (int j = 0; j < 50; ++j) {
            ASSERT_EQ(links.y(i, j), linkOf(T[i * 50 + j], T[(i + 1) * 50 + j])) << i << ',' << j;
        }
    }
}

// On a smaller grid only the links of that grid are written: kX in its rows and
// columns - 1 columns, kY in rows - 1 rows and its columns.
TEST(Konduktivitetstabeller, WritesTheLinksOfTheGridOnly)
{
    for (const auto [rows, columns] : {std::array{6, 8}, {10, 50}, {4, 4}}) {
        SCOPED_TRACE(::testing::Message() << rows << " x " << columns);
        Links links(0.05, 0.2, rows, columns);
        links.from(unevenField(rows, columns));
        for (int i = 0; i < 10; ++i) {
            for (int j = 0; j < 49; ++j) {
                const bool inGrid = i < rows && j < columns - 1;
                EXPECT_EQ(links.x(i, j) > 0.0, inGrid) << "X " << i << ',' << j;
            }
        }
        for (int i = 0; i < 9; ++i) {
            for (int j = 0; j < 50; ++j) {
                const bool inGrid = i < rows - 1 && j < columns;
                EXPECT_EQ(links.y(i, j) > 0.0, inGrid) << "Y " << i << ',' << j;
            }
        }
    }
}

} // namespace
