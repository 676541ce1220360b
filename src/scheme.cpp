#include "scheme.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>

#include "frysmatte.h"
#include "lanes.h"

namespace tovrik {

// ---------------------------------------------------------------------------
// Room for the tables

StepTables carveStepTables(double* p, int rows, int columns)
{
    const int field = rows * columns;
    StepTables t{};
    t.kX = {p, columns - 1};
    p += rows * (columns - 1);
    t.kY = {p, columns};
    p += (rows - 1) * columns;
    for (FieldRef* f : {&t.afterRows, &t.afterColumns, &t.C, &t.surface}) {
        *f = {p, columns};
        p += field;
    }
    for (double** v : {&t.lastRow.below, &t.lastRow.diagonal, &t.lastRow.above, &t.lastRow.known}) {
        *v = p;
        p += columns;
    }
    for (double** v : {&t.lastColumn.below, &t.lastColumn.diagonal, &t.lastColumn.above,
                       &t.lastColumn.known}) {
        *v = p;
        p += rows;
    }
    t.h = p;
    return t;
}

StepScratch carveStepScratch(double* p, int rows, int columns)
{
    const int field = rows * columns;
    StepScratch s{};
    s.k = {p, columns};
    p += field;
    s.koeffB = {p, columns};
    p += field;
    s.H = {p, columns};
    p += field;
    s.rows.stride = rows;
    s.columns.stride = columns;
    for (LineSystems* l : {&s.rows, &s.columns}) {
        for (double** v : {&l->below, &l->diagonal, &l->above, &l->known}) {
            *v = p;
            p += field;
        }
    }
    s.line = p;
    p += columns;
    for (double** v : {&s.row.below, &s.row.diagonal, &s.row.above, &s.row.known}) {
        *v = p;
        p += columns;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Conductances

double harmonicMean(double hjelp1, double hjelp2)
{
    return (hjelp1 + hjelp1) * hjelp2 / (hjelp1 + hjelp2);
}

double surfaceConductance(double h, double resistance)
{
    return 1 / (1 / h + resistance);
}

namespace {

// The conductivity with its last value kept: an argument equal in every bit to the
// one before gets the same value without a new evaluation.
class repeatedConductivity {
  public:
    explicit repeatedConductivity(const PropertyModel& p) : p_(p) {}
    double operator()(double T)
    {
        const auto bits = std::bit_cast<std::uint64_t>(T);
        if (!has_ || bits != lastBits_) {
            last_ = p_.conductivity(T);
            lastBits_ = bits;
            has_ = true;
        }
        return last_;
    }

  private:
    const PropertyModel& p_;
    bool has_ = false;
    std::uint64_t lastBits_ = 0;
    double last_ = 0.0;
};

// The conductivity of every ring node that a link reaches, that is all but the
// corners. The ring nodes of a computed step all hold that step's air temperature, so
// along the ring the curve is evaluated again only where the value changes.
void ringConductivities(const StepContext& c, ConstFieldRef T, FieldRef k)
{
    const int nh = c.rows;
    const int nb = c.columns;
    repeatedConductivity ring(c.properties);
    for (int j = 1; j < nb - 1; ++j) k(0, j) = ring(T(0, j));
    for (int j = 1; j < nb - 1; ++j) k(nh - 1, j) = ring(T(nh - 1, j));
    for (int i = 1; i < nh - 1; ++i) k(i, 0) = ring(T(i, 0));
    for (int i = 1; i < nh - 1; ++i) k(i, nb - 1) = ring(T(i, nb - 1));
}

// The conductivity of every node that a link reaches.
void nodeConductivities(const StepContext& c, ConstFieldRef T, FieldRef k)
{
    ringConductivities(c, T, k);
    for (int i = 1; i < c.rows - 1; ++i) c.properties.conductivities(T.row(i) + 1, k.row(i) + 1, c.columns - 2);
}

// The conductivity of every node that a link reaches, as nodeConductivities, and at
// the interior nodes the heat capacity into C and, where the model gives it along
// with them, the enthalpy into H (a field of its own, or null); returns whether it did.
bool nodeCurves(const StepContext& c, ConstFieldRef T, FieldRef k, FieldRef C, double* H)
{
    const int nh = c.rows;
    const int nb = c.columns;
    ringConductivities(c, T, k);
    bool known = true;
    for (int i = 1; i < nh - 1; ++i) {
        double* Hrow = H == nullptr ? nullptr : H + i * nb + 1;
        known = c.properties.curves(T.row(i) + 1, k.row(i) + 1, C.row(i) + 1, Hrow, nb - 2) && known;
    }
    return known && H != nullptr;
}

} // namespace

namespace {

// The implicit form's surface links: the surface conductance in series with the
// conduction across the half cell between the face and the first node, which the
// three-level form leaves out, times the cell size along the face.
void surfaceLinksWithHalfCells(const StepContext& c, ConstFieldRef k, StepTables& t)
{
    const int nh = c.rows;
    const int nb = c.columns;
    const double h = *t.h;
    const auto link = [h](double resistance, double cell, double kNode) {
        return surfaceConductance(h, resistance + cell / 2 / kNode) * cell;
    };
    for (int i = 1; i < nh - 1; ++i) {
        t.kX(i, 0) = link(c.resistances.siden, c.dx[1], k(i, 1));
        t.kX(i, nb - 2) = link(c.resistances.siden, c.dx[nb - 2], k(i, nb - 2));
    }
    for (int j = 1; j < nb - 1; ++j) {
        t.kY(0, j) = link(c.resistances.over, c.dy[1], k(1, j));
        t.kY(nh - 2, j) = link(c.resistances.under, c.dy[nh - 2], k(nh - 2, j));
    }
}

} // namespace

namespace {

// The sweeps twice: for every processor, and for AVX2.
namespace anyProcessor {
#include "sweeps.inc"
} // namespace anyProcessor

#if defined(__x86_64__)
TOVRIK_AVX2_BEGIN
namespace avx2 {
#include "sweeps.inc"
} // namespace avx2
TOVRIK_AVX2_END
#endif

// harmonicMeans in the widest lanes in use, as the sweeps.
void linkMeans(const double* a, const double* b, double* out, int n)
{
#if defined(__x86_64__)
    if (matte::linjevei() == matte::Linjevei::avx2Fma) {
        avx2::harmonicMeans(a, b, out, n);
        return;
    }
#endif
    anyProcessor::harmonicMeans(a, b, out, n);
}

// The links' conductances from the node conductivities k: the harmonic means of
// neighbouring nodes along each row and between neighbouring rows, the surface links
// at the faces.
void linkTables(const StepContext& c, ConstFieldRef k, StepTables& t)
{
    const int nh = c.rows;
    const int nb = c.columns;
    const double h = *t.h;
    const double sideledd = surfaceConductance(h, c.resistances.siden) * c.dx[1];
    const double toppledd = surfaceConductance(h, c.resistances.over) * c.dy[1];
    const double bunnledd = surfaceConductance(h, c.resistances.under) * c.dy[1];
    for (int i = 0; i < nh; ++i) {
        double* kX = t.kX.row(i);
        kX[0] = sideledd;
        linkMeans(k.row(i) + 1, k.row(i) + 2, kX + 1, nb - 3);
        kX[nb - 2] = sideledd;
    }
    std::fill_n(t.kY.row(0), nb, toppledd);
    for (int i = 1; i < nh - 2; ++i) linkMeans(k.row(i), k.row(i + 1), t.kY.row(i), nb);
    std::fill_n(t.kY.row(nh - 2), nb, bunnledd);
    if (c.scheme == Scheme::enthalpyImplicit) surfaceLinksWithHalfCells(c, k, t);
}

} // namespace

void conductanceTables(const StepContext& c, ConstFieldRef T, StepTables& t, StepScratch& s)
{
    nodeConductivities(c, T, s.k);
    linkTables(c, s.k, t);
}

void setRing(FieldRef T, int rows, int columns, double air)
{
    for (int j = 0; j < columns; ++j) T(0, j) = air;
    for (int j = 0; j < columns; ++j) T(rows - 1, j) = air;
    for (int i = 0; i < rows; ++i) T(i, 0) = air;
    for (int i = 0; i < rows; ++i) T(i, columns - 1) = air;
}

// ---------------------------------------------------------------------------
// Temperature field
//
// A three-level implicit scheme on the finite-volume grid, split into a row sweep and
// a column sweep. For every interior node, with X after the row sweep and Y after the
// column sweep,
//
//   C (Y - T0) / (2 dt) = (Fx(X) + Fx(T1) + Fx(T0)) / (3 dx^2)
//                       + (Fy(Y) + Fy(T1) + Fy(T0)) / (3 dy^2),
//
// with the heat capacity C and the conductances at the middle level T1. Then the
// enthalpy that the scheme reached is turned back into a temperature.

namespace {

// The sweeps in the widest lanes in use: four lines at a time where the curves run in
// AVX2 lanes, else the build for every processor.
template <bool implicit>
void productSweeps(const StepContext& c, ConstFieldRef T0, ConstFieldRef T1, ConstFieldRef T2, double dt,
                   StepTables& t, StepScratch& s, bool capacitiesKnown)
{
#if defined(__x86_64__)
    if (matte::linjevei() == matte::Linjevei::avx2Fma) {
        avx2::sweeps<implicit>(c, T0, T1, T2, dt, t, s, capacitiesKnown);
        return;
    }
#endif
    anyProcessor::sweeps<implicit>(c, T0, T1, T2, dt, t, s, capacitiesKnown);
}

// The heat that the scheme added over the two steps, at the middle-level heat
// capacity, goes onto the enthalpy of T0; the node takes the temperature of that
// enthalpy. Row by row, in order. The implicit form passes T1 as T0: one step's heat
// onto T1's enthalpy. H0, if not null, holds T0's enthalpies, laid out as the field.
void enthalpyCorrection(const StepContext& c, ConstFieldRef T0, FieldRef T2, StepTables& t,
                        StepScratch& s, const double* H0)
{
    const int nh = c.rows;
    const int nb = c.columns;
    double* H = s.line;
    for (int i = 1; i < nh - 1; ++i) {
        if (H0 != nullptr) std::copy_n(H0 + i * nb + 1, nb - 2, H + 1);
        else c.properties.enthalpies(T0.row(i) + 1, H + 1, nb - 2);
        for (int j = 1; j < nb - 1; ++j) H[j] = H[j] + t.C(i, j) * (t.afterColumns(i, j) - T0(i, j));
        c.properties.temperatures(H + 1, T2.row(i) + 1, nb - 2);
        for (int j = 1; j < nb - 1; ++j) t.surface(i, j) = T2(i, j);
    }
}

// The surface of the heat balance: each ring node takes the temperature of the
// interior node next to it, each corner the mean of its two ring neighbours.
void surfaceRing(const StepContext& c, FieldRef t)
{
    const int nh = c.rows;
    const int nb = c.columns;
    for (int j = 1; j < nb - 1; ++j) {
        t(0, j) = t(1, j);
        t(nh - 1, j) = t(nh - 2, j);
    }
    for (int i = 1; i < nh - 1; ++i) {
        t(i, 0) = t(i, 1);
        t(i, nb - 1) = t(i, nb - 2);
    }
    t(0, 0) = (t(0, 1) + t(1, 0)) / 2;
    t(0, nb - 1) = (t(0, nb - 2) + t(1, nb - 1)) / 2;
    t(nh - 1, 0) = (t(nh - 1, 1) + t(nh - 2, 0)) / 2;
    t(nh - 1, nb - 1) = (t(nh - 1, nb - 2) + t(nh - 2, nb - 1)) / 2;
}

// The surface of the implicit form's heat balance: each ring node takes the level
// that the solver's own surface link saw, the side faces the row sweep's and the top
// and bottom faces the column sweep's, so that the heat flow out is exactly the heat
// that the step took from the product's cells.
void sweptSurfaceRing(const StepContext& c, StepTables& t)
{
    const int nh = c.rows;
    const int nb = c.columns;
    const FieldRef s = t.surface;
    for (int j = 1; j < nb - 1; ++j) {
        s(0, j) = t.afterColumns(1, j);
        s(nh - 1, j) = t.afterColumns(nh - 2, j);
    }
    for (int i = 1; i < nh - 1; ++i) {
        s(i, 0) = t.afterRows(i, 1);
        s(i, nb - 1) = t.afterRows(i, nb - 2);
    }
    s(0, 0) = (s(0, 1) + s(1, 0)) / 2;
    s(0, nb - 1) = (s(0, nb - 2) + s(1, nb - 1)) / 2;
    s(nh - 1, 0) = (s(nh - 1, 1) + s(nh - 2, 0)) / 2;
    s(nh - 1, nb - 1) = (s(nh - 1, nb - 2) + s(nh - 2, nb - 1)) / 2;
}

} // namespace

namespace {

// fieldStep, with T1's heat capacities already in t.C when `capacitiesKnown`, and the
// enthalpies that the correction starts from (T0's, the implicit form's T1's) in H0
// where not null.
void fieldStepFrom(const StepContext& c, ConstFieldRef T0, ConstFieldRef T1, FieldRef T2, double dt,
                   StepTables& t, StepScratch& s, bool capacitiesKnown, const double* H0)
{
    if (c.scheme == Scheme::enthalpyImplicit) {
        productSweeps<true>(c, T1, T1, T2, dt, t, s, capacitiesKnown);
        enthalpyCorrection(c, T1, T2, t, s, H0);
        sweptSurfaceRing(c, t);
        return;
    }
    productSweeps<false>(c, T0, T1, T2, dt, t, s, capacitiesKnown);
    enthalpyCorrection(c, T0, T2, t, s, H0);
    surfaceRing(c, t.surface);
}

} // namespace

void fieldStep(const StepContext& c, ConstFieldRef T0, ConstFieldRef T1, FieldRef T2, double dt,
               StepTables& t, StepScratch& s)
{
    fieldStepFrom(c, T0, T1, T2, dt, t, s, false, nullptr);
}

namespace {

// The implicit form's heat flow: each face segment's own link, its conductance over
// the cell size along the link, W/(m2 K), from the node next to it.
double linkHeatFlowOut(const StepContext& c, const StepTables& tables, double Ta)
{
    const FieldRef t = tables.surface;
    const int nh = c.rows;
    const int nb = c.columns;
    double sum = 0.0;
    for (int j = 1; j <= nb - 2; ++j) sum = sum + (t(0, j) - Ta) * tables.kY(0, j) / c.dy[1] * c.dx[j] * c.length;
    for (int j = 1; j <= nb - 2; ++j) {
        sum = sum + (t(nh - 1, j) - Ta) * tables.kY(nh - 2, j) / c.dy[nh - 2] * c.dx[j] * c.length;
    }
    for (int i = 1; i <= nh - 2; ++i) sum = sum + (t(i, 0) - Ta) * tables.kX(i, 0) / c.dx[1] * c.dy[i] * c.length;
    for (int i = 1; i <= nh - 2; ++i) {
        sum = sum + (t(i, nb - 1) - Ta) * tables.kX(i, nb - 2) / c.dx[nb - 2] * c.dy[i] * c.length;
    }
    return sum;
}

} // namespace

// Face segment by face segment: top, bottom, first side, last side.
double heatFlowOut(const StepContext& c, const StepTables& tables, double Ta)
{
    if (c.scheme == Scheme::enthalpyImplicit) return linkHeatFlowOut(c, tables, Ta);
    const FieldRef t = tables.surface;
    const double L = c.length;
    const int nh = c.rows;
    const int nb = c.columns;
    const double h = *tables.h;
    const double U_over = surfaceConductance(h, c.resistances.over);
    const double U_under = surfaceConductance(h, c.resistances.under);
    const double U_siden = surfaceConductance(h, c.resistances.siden);
    double sum = 0.0;
    for (int j = 1; j <= nb - 2; ++j) sum = sum + (t(0, j) - Ta) * U_over * c.dx[j] * L;
    for (int j = 1; j <= nb - 2; ++j) sum = sum + (t(nh - 1, j) - Ta) * U_under * c.dx[j] * L;
    for (int i = 1; i <= nh - 2; ++i) sum = sum + (t(i, 0) - Ta) * U_siden * c.dy[i] * L;
    for (int i = 1; i <= nh - 2; ++i) sum = sum + (t(i, nb - 1) - Ta) * U_siden * c.dy[i] * L;
    return sum;
}

// The curves of T1 once, all three where the model shares their work: the enthalpies
// go into the carry for the next step, or serve this one in the implicit form, which
// starts from T1's enthalpies.
double stepProduct(const StepContext& c, ConstFieldRef T0, ConstFieldRef T1, FieldRef T2,
                   double dt, double air, double h, StepTables& t, StepScratch& s, EnthalpyCarry* carry)
{
    *t.h = h;
    const bool implicit = c.scheme == Scheme::enthalpyImplicit;
    double* H1 = carry != nullptr ? carry->middle : implicit ? s.H.data : nullptr;
    const bool H1known = nodeCurves(c, T1, s.k, t.C, H1);
    if (carry != nullptr) carry->middleKnown = H1known;
    linkTables(c, s.k, t);
    setRing(T2, c.rows, c.columns, air);
    const double* H0 = implicit ? (H1known ? H1 : nullptr) : carry != nullptr ? carry->oldest : nullptr;
    fieldStepFrom(c, T0, T1, T2, dt, t, s, true, H0);
    return heatFlowOut(c, t, air);
}

namespace {

// The extremes node by node, row by row: std::max and std::min keep the extreme so far
// where a node is not a number, and of two equal extremes (0 and -0) the first.
FieldExtremes extremesInOrder(ConstFieldRef T, int rows, int columns)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    FieldExtremes e{-inf, inf, -inf, inf, true};
    for (int i = 0; i < rows; ++i) {
        const bool ring = i == 0 || i == rows - 1;
        for (int j = 0; j < columns; ++j) {
            const double t = T(i, j);
            e.numbers = e.numbers && t == t;
            e.warmest = std::max(e.warmest, t);
            e.coldest = std::min(e.coldest, t);
            if (ring || j == 0 || j == columns - 1) continue;
            e.warmestInterior = std::max(e.warmestInterior, t);
            e.coldestInterior = std::min(e.coldestInterior, t);
        }
    }
    return e;
}

// The warmest and coldest of n values in four lanes, each lane keeping its extreme
// where a value is not a number, as std::max and std::min do; the lanes as one at
// the end. Whether each value is a number goes into `numbers`.
struct Lanes {
    double warmest[4];
    double coldest[4];
    bool numbers = true;
    Lanes()
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        std::fill_n(warmest, 4, -inf);
        std::fill_n(coldest, 4, inf);
    }
    void take(const double* t, int n)
    {
        int j = 0;
        int unequal = 0;
        for (; j + 4 <= n; j += 4) {
            for (int l = 0; l < 4; ++l) {
                const double v = t[j + l];
                unequal |= v != v;
                warmest[l] = v > warmest[l] ? v : warmest[l];
                coldest[l] = v < coldest[l] ? v : coldest[l];
            }
        }
        for (; j < n; ++j) {
            const double v = t[j];
            unequal |= v != v;
            warmest[0] = v > warmest[0] ? v : warmest[0];
            coldest[0] = v < coldest[0] ? v : coldest[0];
        }
        numbers = numbers && unequal == 0;
    }
    double warmestOfAll() const { return std::max(std::max(warmest[0], warmest[1]), std::max(warmest[2], warmest[3])); }
    double coldestOfAll() const { return std::min(std::min(coldest[0], coldest[1]), std::min(coldest[2], coldest[3])); }
};

} // namespace

// The interior rows in lanes, then the ring. A maximum or minimum is one value
// whatever the order, except that 0 and -0 are equal: where an extreme is zero, the
// field is gone through again in order, so that the bits are those of the first.
FieldExtremes extremesOf(ConstFieldRef T, int rows, int columns)
{
    Lanes inside;
    for (int i = 1; i < rows - 1; ++i) inside.take(T.row(i) + 1, columns - 2);
    Lanes ring = inside;
    ring.take(T.row(0), columns);
    ring.take(T.row(rows - 1), columns);
    for (int i = 1; i < rows - 1; ++i) {
        const double ends[2] = {T(i, 0), T(i, columns - 1)};
        ring.take(ends, 2);
    }
    const FieldExtremes e{ring.warmestOfAll(), ring.coldestOfAll(), inside.warmestOfAll(), inside.coldestOfAll(),
                          ring.numbers};
    if (e.warmest == 0 || e.coldest == 0 || e.warmestInterior == 0 || e.coldestInterior == 0) {
        return extremesInOrder(T, rows, columns);
    }
    return e;
}

bool allBelow(ConstFieldRef T, int rows, int columns, double stop)
{
    int below = 0;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            if (T(i, j) < stop) ++below;
        }
    }
    return below == rows * columns;
}

} // namespace tovrik
