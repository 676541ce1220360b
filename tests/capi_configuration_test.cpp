// The C interface's configuration of the core (src/capi/frysprodukt.h): the record's
// own functions of the grid and the links give what the core's give, which their own
// tests (grid_test, conductance_test) hold on the core's types.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "frysprodukt.h"
#include "grid.h"
#include "properties.h"
#include "scheme.h"
#include "testgrid.h"

namespace {

using namespace tovrik;

TEST(CInterfaceConfiguration, TheNodeTablesAreTheCoresGrid)
{
    for (const auto& [rows, columns] : {std::pair{10, 50}, {4, 4}, {7, 23}}) {
        SCOPED_TRACE(::testing::Message() << rows << " x " << columns);
        const auto m = test::grid(0.137, 0.291, rows, columns);
        const RectangleGrid g(0.137, 0.291, rows, columns);
        for (int i = 0; i < rows; ++i) {
            EXPECT_EQ(m->produkt.flaterY[i], g.cellHeights()[i]) << i;
            for (int j = 0; j < columns; ++j) {
                ASSERT_EQ(m->nodematriseh[i][j], g.y(i)) << i << ',' << j;
                ASSERT_EQ(m->nodematriseb[i][j], g.x(j)) << i << ',' << j;
            }
        }
        for (int j = 0; j < columns; ++j) EXPECT_EQ(m->produkt.flaterX[j], g.cellWidths()[j]) << j;
    }
}

// The record's links of trolley 2, shelf 3, step 6 are the core's links of that
// field, and no other product or step of the record is read.
TEST(CInterfaceConfiguration, TheLinkTablesAreTheCoresLinksOfTheFieldAsked)
{
    auto m = test::grid(0.08, 0.48, 10, 50);
    m->produkt.Tetthet = 1050.0;
    m->motstand = {0.01, 0.0, 0.06};
    m->arbeid.konvektivt = 25.0;
    for (const auto [v, h, s] : {std::array{2, 3, 5}, {2, 3, 7}, {3, 3, 6}, {2, 2, 6}}) {
        for (auto& row : m->temperaturfelt[v][h][s]) {
            for (double& T : row) T = 313.15;
        }
    }
    std::vector<double> field(10 * 50);
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 50; ++j) {
            field[i * 50 + j] = m->temperaturfelt[2][3][6][i][j] = 248.15 + 30.0 * ((7 * i + 13 * j) % 31) / 31.0;
        }
    }
    m->frysKonduktivitetsTabeller(2, 3, 6);

    const varselmottaker quiet{[](void*, const char*) noexcept {}, nullptr};
    const FittedCurves curves(1050.0, nullptr, quiet);
    const RectangleGrid g(0.08, 0.48, 10, 50);
    std::vector<double> room(stepTablesSize(rectangleShape(10, 50)) + stepScratchSize(rectangleShape(10, 50)));
    StepTables t = carveStepTables(room.data(), rectangleShape(10, 50));
    *t.h = 25.0;
    StepScratch scratch = carveStepScratch(room.data() + stepTablesSize(rectangleShape(10, 50)), rectangleShape(10, 50));
    const StepContext c{g.tables(), curves, m->motstand, 0.6};
    conductanceTables(c, {field.data(), 50}, t, scratch);
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 49; ++j) ASSERT_EQ(m->arbeid.konduktivitetX[i][j], t.kX(i, j)) << i << ',' << j;
    }
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 50; ++j) ASSERT_EQ(m->arbeid.konduktivitetY[i][j], t.kY(i, j)) << i << ',' << j;
    }
    EXPECT_EQ(m->frysKonduktivitet(271.15, 263.15),
              harmonicMean(curves.conductivity(271.15), curves.conductivity(263.15)));
}

} // namespace
