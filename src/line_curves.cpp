#include "line_curves.h"

#include <array>
#include <cstddef>

#include "curve_fits.h"
#include "frystermo.h"
#include "lanes.h"
#include "warnings.h"

namespace tovrik::termo {
namespace {

using matte::ScalarLanes;

// 1000 J/kJ times the density makes a fit per kilogram volumetric, in this order.
template <class V>
TOVRIK_INNE typename V::reg volumetric(typename V::reg perKilogram, double density)
{
    return V::mul(V::mul(perKilogram, V::broadcast(1000.0)), V::broadcast(density));
}

// p[k] = x^k, k = 2..N, in every lane by the product chain of matte::potenser; returns
// the lanes whose powers all came out exact (the others lie outside the chain's range
// or have a power too close to a rounding boundary for it).
template <class V, int N>
inline int powersOf(typename V::reg x, typename V::reg (&p)[N + 1])
{
    using reg = typename V::reg;
    int exact = V::within(V::abs(x), 0x1p-64, 0x1p64);
    if (exact != V::all) return exact;
    const auto factor = V::prepare(x);
    const reg margin = V::broadcast(matte::kjedefeil);
    reg H = x;
    reg L = V::broadcast(0.0);
    for (int k = 2; k <= N; ++k) {
        const auto Hx = V::product(H, factor);
        L = V::add(V::mul(L, x), Hx.lav);
        H = Hx.hoy;
        const reg feil = V::mul(V::abs(H), margin);
        const reg over = V::add(H, V::add(L, feil));
        exact &= V::equal(over, V::add(H, V::sub(L, feil)));
        p[k] = over;
    }
    return exact;
}

// The polynomial c at x from the powers of x, in the order of the fits
// (frystermo.cpp): the highest power's term first, then down to c_1 x, then c_0.
// p holds at least the powers up to the polynomial's degree.
template <class V, std::size_t N>
inline typename V::reg polynomial(const std::array<double, N>& c, typename V::reg x, const typename V::reg* p)
{
    typename V::reg sum = V::mul(V::broadcast(c[0]), p[N - 1]);
    for (std::size_t k = 1; k + 2 < N; ++k) sum = V::add(sum, V::mul(V::broadcast(c[k]), p[N - 1 - k]));
    sum = V::add(sum, V::mul(V::broadcast(c[N - 2]), x));
    return V::add(sum, V::broadcast(c[N - 1]));
}

// A curve of pieces with lower ends `ends` (from the warmest down), at every lane of
// x: value(q) is piece q in all lanes, for q up to ends.size() where
// `coldestHasValue` (the piece below the last end), else up to the last end; `each`
// gives the lanes one at a time where a lane lies in a piece without a value. Lanes in
// different pieces take each piece's value, chosen lane by lane: from the coldest
// piece present up, each piece takes the lanes above its lower end.
template <class V, std::size_t M, class Value, class Each>
inline typename V::reg piecewise(typename V::reg x, const std::array<double, M>& ends, bool coldestHasValue,
                                 Value value, Each each)
{
    int above[M];
    for (std::size_t q = 0; q < M; ++q) above[q] = V::above(x, V::broadcast(ends[q]));
    int warmest = -1;
    int coldest = -1;
    unsigned present = 0;
    for (std::size_t q = 0; q <= M; ++q) {
        const int in = (q < M ? above[q] : V::all) & ~(q > 0 ? above[q - 1] : 0);
        if (in == 0) continue;
        present |= 1u << q;
        if (warmest < 0) warmest = static_cast<int>(q);
        coldest = static_cast<int>(q);
    }
    if (coldest == static_cast<int>(M) && !coldestHasValue) [[unlikely]] return each(x);
    typename V::reg r = value(coldest);
    for (int q = coldest - 1; q >= warmest; --q) {
        if ((present >> q) & 1u) r = V::select(V::greater(x, V::broadcast(ends[q])), value(q), r);
    }
    return r;
}

void ignore(void*, const char*) noexcept {}
const varselmottaker muted{ignore, nullptr};

// Lane by lane, the curve of one temperature: where the lanes' pieces differ, or a
// curve warns. Not inlined, so that `flatten` leaves these rare calls as calls.
[[gnu::noinline]] void conductivityEach(const double* t, double* k, int width)
{
    for (int l = 0; l < width; ++l) k[l] = varmeledningsevne(t[l]);
}

[[gnu::noinline]] void heatCapacityEach(const double* t, double* c, int width, const varselmottaker& varsler)
{
    for (int l = 0; l < width; ++l) c[l] = spesifikkVarmekapasitet(t[l], varsler);
}

// Returns false when one of the enthalpies warned (into `muted`).
[[gnu::noinline]] bool enthalpyEach(const double* t, double* h, int width)
{
    bool clean = true;
    for (int l = 0; l < width; ++l) {
        h[l] = spesifikkEntalpi(t[l], muted);
        clean = clean && !(t[l] <= absoluttNull);
    }
    return clean;
}

[[gnu::noinline]] void temperatureEach(const double* h, double* t, int width)
{
    for (int l = 0; l < width; ++l) t[l] = temperaturAvEntalpi(h[l]);
}

template <class V>
struct Curves {
    using reg = typename V::reg;
    static constexpr int grad = 10; // the highest power of any fit

    static reg conductivity(reg t, const reg (&p)[grad + 1])
    {
        const auto value = [&](int q) {
            switch (q) {
            case 0: return polynomial<V>(ledningsevneDel1, t, p);
            case 1: return polynomial<V>(ledningsevneDel2, t, p);
            default: return polynomial<V>(ledningsevneDel3, t, p);
            }
        };
        const auto one = [](reg x) { return each(x, [](const double* a, double* b) { conductivityEach(a, b, V::width); }); };
        return piecewise<V>(t, ledningsevneStykker, true, value, one);
    }

    static reg heatCapacity(reg t, const reg (&p)[grad + 1], const varselmottaker& varsler)
    {
        const auto value = [&](int q) {
            switch (q) {
            case 0: return V::broadcast(varmekapasitetUfrosset);
            case 1: return polynomial<V>(varmekapasitetDel2, t, p);
            case 2: return polynomial<V>(varmekapasitetDel3, t, p);
            case 3: return polynomial<V>(varmekapasitetDel4, t, p);
            default: return polynomial<V>(varmekapasitetDel5, t, p);
            }
        };
        const auto one = [&varsler](reg x) {
            return each(x, [&varsler](const double* a, double* b) { heatCapacityEach(a, b, V::width, varsler); });
        };
        return piecewise<V>(t, varmekapasitetStykker, false, value, one);
    }

    static reg enthalpy(reg t, const reg (&p)[grad + 1], bool& clean)
    {
        const auto value = [&](int q) {
            switch (q) {
            case 0: return V::mul(V::add(t, V::broadcast(2.2)), V::broadcast(entalpiStigningUfrosset));
            case 1: return polynomial<V>(entalpiDel2, t, p);
            case 2: return polynomial<V>(entalpiDel3, t, p);
            default:
                // entalpiDel4, operation for operation.
                return V::sub(V::div(V::mul(V::add(t, V::broadcast(80.0)), V::broadcast(-349.81489999999997)),
                                     V::broadcast(-193.14999999999998)),
                              V::broadcast(379.4651));
            }
        };
        const auto one = [&clean](reg x) {
            return each(x, [&clean](const double* a, double* b) { clean = enthalpyEach(a, b, V::width) && clean; });
        };
        return piecewise<V>(t, entalpiStykker, false, value, one);
    }

    static reg temperature(reg h, const reg (&p)[6])
    {
        const auto value = [&](int q) {
            switch (q) {
            case 0: return V::sub(V::div(h, V::broadcast(entalpiStigningUfrosset)), V::broadcast(2.2));
            case 1: return polynomial<V>(temperaturDel2, h, p);
            case 2: return polynomial<V>(temperaturDel3, h, p);
            case 3: return polynomial<V>(temperaturDel4, h, p);
            default: return polynomial<V>(temperaturDel5, h, p);
            }
        };
        const auto one = [](reg x) { return each(x, [](const double* a, double* b) { temperatureEach(a, b, V::width); }); };
        return piecewise<V>(h, temperaturStykker, true, value, one);
    }

    // f over the lanes of x, one double at a time.
    template <class F>
    static reg each(reg x, F f)
    {
        double in[V::width];
        double out[V::width];
        V::store(in, x);
        f(in, out);
        return V::load(out);
    }

    // The nodes at T[0 .. width - 1]; returns whether their enthalpies held back no warning.
    static bool line(const double* T, double density, double* k, double* C, double* H, const varselmottaker& varsler)
    {
        const reg t = V::sub(V::load(T), V::broadcast(kelvinNull));
        reg p[grad + 1];
        bool clean = true;
        if (powersOf<V, grad>(t, p) != V::all) [[unlikely]] {
            double celsius[V::width];
            double out[V::width];
            V::store(celsius, t);
            conductivityEach(celsius, k, V::width);
            heatCapacityEach(celsius, out, V::width, varsler);
            V::store(C, volumetric<V>(V::load(out), density));
            if (H == nullptr) return true;
            clean = enthalpyEach(celsius, out, V::width);
            V::store(H, volumetric<V>(V::load(out), density));
            return clean;
        }
        V::store(k, conductivity(t, p));
        V::store(C, volumetric<V>(heatCapacity(t, p, varsler), density));
        if (H != nullptr) V::store(H, volumetric<V>(enthalpy(t, p, clean), density));
        return clean;
    }

    static void temperatures(const double* H, double density, double* T)
    {
        const reg h = V::div(V::load(H), V::broadcast(density * 1000.0));
        reg p[6];
        reg t;
        if (powersOf<V, 5>(h, p) != V::all) [[unlikely]] {
            t = each(h, [](const double* x, double* y) { temperatureEach(x, y, V::width); });
        } else {
            t = temperature(h, p);
        }
        V::store(T, V::add(t, V::broadcast(kelvinNull)));
    }
};

// The line in lanes V, and the nodes left over one at a time in Tail.
template <class V, class Tail>
inline bool curvesIn(const double* T, int n, double density, double* k, double* C, double* H,
                     const varselmottaker& varsler)
{
    bool clean = true;
    int i = 0;
    for (; i + V::width <= n; i += V::width) {
        clean = Curves<V>::line(T + i, density, k + i, C + i, H ? H + i : nullptr, varsler) && clean;
    }
    for (; i < n; ++i) clean = Curves<Tail>::line(T + i, density, k + i, C + i, H ? H + i : nullptr, varsler) && clean;
    return clean;
}

template <class V, class Tail>
inline void temperaturesIn(const double* H, int n, double density, double* T)
{
    int i = 0;
    for (; i + V::width <= n; i += V::width) Curves<V>::temperatures(H + i, density, T + i);
    for (; i < n; ++i) Curves<Tail>::temperatures(H + i, density, T + i);
}

using FmaScalar = ScalarLanes<matte::medFma>;
using PortableScalar = ScalarLanes<matte::medDekker>;

TOVRIK_MED_FMA [[gnu::flatten]] bool curvesFmaScalar(const double* T, int n, double density, double* k, double* C,
                                                     double* H, const varselmottaker& v)
{
    return curvesIn<FmaScalar, FmaScalar>(T, n, density, k, C, H, v);
}

[[gnu::flatten]] bool curvesPortableScalar(const double* T, int n, double density, double* k, double* C, double* H,
                                           const varselmottaker& v)
{
    return curvesIn<PortableScalar, PortableScalar>(T, n, density, k, C, H, v);
}

TOVRIK_MED_FMA [[gnu::flatten]] void temperaturesFmaScalar(const double* H, int n, double density, double* T)
{
    temperaturesIn<FmaScalar, FmaScalar>(H, n, density, T);
}

[[gnu::flatten]] void temperaturesPortableScalar(const double* H, int n, double density, double* T)
{
    temperaturesIn<PortableScalar, PortableScalar>(H, n, density, T);
}

#if defined(__x86_64__)

using matte::Avx2FmaLanes;
using matte::Sse2Lanes;

TOVRIK_AVX2_FMA [[gnu::flatten]] bool curvesAvx2(const double* T, int n, double density, double* k, double* C,
                                                 double* H, const varselmottaker& v)
{
    return curvesIn<Avx2FmaLanes, FmaScalar>(T, n, density, k, C, H, v);
}

[[gnu::flatten]] bool curvesSse2(const double* T, int n, double density, double* k, double* C, double* H,
                                 const varselmottaker& v)
{
    return curvesIn<Sse2Lanes, PortableScalar>(T, n, density, k, C, H, v);
}

TOVRIK_AVX2_FMA [[gnu::flatten]] void temperaturesAvx2(const double* H, int n, double density, double* T)
{
    temperaturesIn<Avx2FmaLanes, FmaScalar>(H, n, density, T);
}

[[gnu::flatten]] void temperaturesSse2(const double* H, int n, double density, double* T)
{
    temperaturesIn<Sse2Lanes, PortableScalar>(H, n, density, T);
}

#endif

} // namespace

bool linjekurver(const double* T, int n, double density, double* k, double* C, double* H,
                 const varselmottaker& varsler)
{
    switch (matte::linjevei()) {
#if defined(__x86_64__)
    case matte::Linjevei::avx2Fma: return curvesAvx2(T, n, density, k, C, H, varsler);
    case matte::Linjevei::sse2: return curvesSse2(T, n, density, k, C, H, varsler);
#endif
    default:
        return matte::brukerFma() ? curvesFmaScalar(T, n, density, k, C, H, varsler)
                                  : curvesPortableScalar(T, n, density, k, C, H, varsler);
    }
}

void linjetemperaturer(const double* H, int n, double density, double* T)
{
    switch (matte::linjevei()) {
#if defined(__x86_64__)
    case matte::Linjevei::avx2Fma: temperaturesAvx2(H, n, density, T); return;
    case matte::Linjevei::sse2: temperaturesSse2(H, n, density, T); return;
#endif
    default:
        if (matte::brukerFma()) temperaturesFmaScalar(H, n, density, T);
        else temperaturesPortableScalar(H, n, density, T);
    }
}

} // namespace tovrik::termo
