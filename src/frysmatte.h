// The model's own arithmetic beyond the IEEE basic operations: error-free sums and
// products, double-double values, powers t^n, an exponential and a logarithm, each
// the double nearest to the exact value (ties to even). They are built from the basic
// operations alone, which every IEEE-754 machine rounds alike, so the model's results
// are the same bits on every machine; no function of the mathematics library whose
// last bits depend on the processor takes part.
//
// The error-free product uses the FMA instruction where the processor has one and
// Dekker's split product elsewhere. Both give the exact product, so the two paths
// give the same bits; brukerFma says which one runs, and tvingPortabel forces the
// portable one.
#ifndef TOVRIK_FRYSMATTE_H
#define TOVRIK_FRYSMATTE_H

#include <cmath>
#include <cstdint>

// A function compiled for processors with FMA (x86-64 needs the target attribute;
// elsewhere an fma call is either an instruction of the base set or a library call
// that is exact all the same).
#if defined(__x86_64__) || defined(__i386__)
#define TOVRIK_MED_FMA __attribute__((target("fma")))
#else
#define TOVRIK_MED_FMA
#endif

// Inlined always, so that the product of the path that calls it is the one in use.
#define TOVRIK_INNE [[gnu::always_inline]] inline

namespace tovrik::matte {

// The unevaluated sum hoy + lav of two doubles, |lav| at most half an ulp of hoy.
struct dobbel {
    double hoy;
    double lav;
};

// a + b exactly, as the rounded sum and its error (Knuth's two-sum, any magnitudes).
TOVRIK_INNE dobbel toSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when |a| >= |b| (Dekker's fast two-sum).
TOVRIK_INNE dobbel raskToSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// The error-free product with the FMA instruction: a * b = hoy + lav exactly, as long
// as the product's error is not below the normal range. `Split` is the second factor
// prepared once for many products (here the double itself).
struct medFma {
    using Split = double;
    TOVRIK_INNE static Split split(double b) { return b; }
    TOVRIK_INNE static dobbel produkt(double a, Split b)
    {
        const double p = a * b;
        return {p, std::fma(a, b, -p)};
    }
};

// The same exact product from basic operations alone (Dekker, with Veltkamp's split
// of each factor into 26 and 27 bits), for processors without FMA. Exact while the
// factors stay below 2^995 in magnitude and the product's error stays normal.
struct medDekker {
    struct Split {
        double verdi;
        double hoy;
        double lav;
    };
    TOVRIK_INNE static Split split(double b)
    {
        constexpr double splitter = 134217729.0; // 2^27 + 1
        const double c = splitter * b;
        const double hoy = c - (c - b);
        return {b, hoy, b - hoy};
    }
    TOVRIK_INNE static dobbel produkt(double a, const Split& b)
    {
        const Split x = split(a);
        const double p = a * b.verdi;
        const double e = ((x.hoy * b.hoy - p) + x.hoy * b.lav + x.lav * b.hoy) + x.lav * b.lav;
        return {p, e};
    }
};

// a * b in double-double, relative error below 2^-103. P is medFma or medDekker.
template <class P>
TOVRIK_INNE dobbel ganger(dobbel a, dobbel b)
{
    const dobbel p = P::produkt(a.hoy, P::split(b.hoy));
    return raskToSum(p.hoy, p.lav + (a.hoy * b.lav + a.lav * b.hoy));
}

// a / n for a double n that is not zero, in double-double, relative error below 2^-104.
// The remainder a.hoy - q n of a rounded quotient q is a double, so it comes out exact.
template <class P>
TOVRIK_INNE dobbel deltPaa(dobbel a, double n)
{
    const double q = a.hoy / n;
    const dobbel qn = P::produkt(q, P::split(n));
    const double rest = (a.hoy - qn.hoy) - qn.lav;
    return raskToSum(q, (rest + a.lav) / n);
}

// c + a in double-double for a double c.
TOVRIK_INNE dobbel pluss(double c, dobbel a)
{
    const dobbel s = toSum(c, a.hoy);
    return raskToSum(s.hoy, s.lav + a.lav);
}

// a + b in double-double.
TOVRIK_INNE dobbel pluss(dobbel a, dobbel b)
{
    const dobbel s = toSum(a.hoy, b.hoy);
    return raskToSum(s.hoy, s.lav + (a.lav + b.lav));
}

// The double nearest to hoy + lav, provided that the exact value lies within `feil`
// of hoy + lav, or false when a rounding boundary may lie in between (a hard case for
// the caller to settle another way). `feil` must exceed the error bound by far more
// than an ulp of lav, so that the rounding of lav +- feil cannot narrow the interval:
// rounding is monotone, so both ends of the interval round to the same double exactly
// when every value inside it does.
TOVRIK_INNE bool avrundSikkert(double hoy, double lav, double feil, double& ut)
{
    const double over = hoy + (lav + feil);
    const double under = hoy + (lav - feil);
    ut = over;
    return over == under;
}

// ---------------------------------------------------------------------------
// Powers

// The highest power that potensEksakt and potenser take.
inline constexpr int maksEksponent = 10;

// t^n, n in 2..maksEksponent, the double nearest to the exact value for every double
// t: from the integer mantissa raised in 64-bit limbs (a 53-bit mantissa to the 10th
// power fits in nine), rounded once, with gradual underflow and overflow to infinity.
// Zero, infinities and NaN give what pow gives.
double potensEksakt(double t, int n) noexcept;

// Bound on the relative error of the product chain below, with a wide margin (the
// chain's own error stays below 81 * 2^-106 for powers up to the 10th): a power that
// lies closer than this to a rounding boundary, about 2^-40 of an ulp, goes to
// potensEksakt.
inline constexpr double kjedefeil = 0x1p-92;

// Arguments whose powers up to the 10th, their errors and Dekker's split all stay in
// the normal range: 2^-64 <= |t| <= 2^64. Others take the exact path.
TOVRIK_INNE bool iKjedensOmraade(double t)
{
    return (t >= 0x1p-64 && t <= 0x1p64) || (t <= -0x1p-64 && t >= -0x1p64);
}

// The compensated product chain: H_k = fl(H_(k-1) t) with its exact error e_k, and
// L_k = fl(fl(L_(k-1) t) + e_k), so that H_k + L_k is t^k to within k^2 2^-106. No
// fused operation takes part but the error-free product, which is exact on either
// path, so both paths give the same H_k and L_k. For t in iKjedensOmraade.
template <class P, int N>
TOVRIK_INNE void potenskjede(double t, dobbel (&kjede)[N + 1])
{
    const typename P::Split tSplit = P::split(t);
    double H = t;
    double L = 0.0;
    for (int k = 2; k <= N; ++k) {
        const dobbel Ht = P::produkt(H, tSplit);
        L = L * t + Ht.lav;
        H = Ht.hoy;
        kjede[k] = {H, L};
    }
}

// p[k] = t^k for k = 2..N, each the double nearest to the exact power, from one
// product chain; the rare power within kjedefeil of a rounding boundary, and every
// power of a t outside the chain's range, come from potensEksakt.
template <class P, int N>
TOVRIK_INNE void potenser(double t, double (&p)[N + 1])
{
    static_assert(N >= 2 && N <= maksEksponent, "powers 2 .. maksEksponent");
    if (!iKjedensOmraade(t)) [[unlikely]] {
        for (int k = 2; k <= N; ++k) p[k] = potensEksakt(t, k);
        return;
    }
    dobbel kjede[N + 1];
    potenskjede<P, N>(t, kjede);
    for (int k = 2; k <= N; ++k) {
        const double feil = std::fabs(kjede[k].hoy) * kjedefeil;
        if (!avrundSikkert(kjede[k].hoy, kjede[k].lav, feil, p[k])) [[unlikely]] {
            p[k] = potensEksakt(t, k);
        }
    }
}

// ---------------------------------------------------------------------------
// The path in use

// Whether this processor has the FMA instruction.
bool prosessorenHarFma() noexcept;

// Whether the functions below and the model's curves use the FMA path: when the
// processor has it and the portable path is not forced.
bool brukerFma() noexcept;

// Forces the portable path (Dekker's product) when `tving`, else lets the processor
// decide again. The results are the same bits either way; this exists so that a test
// can show it. Takes effect for calls that start after it.
void tvingPortabel(bool tving) noexcept;

// The lanes in which the curves of a line of nodes are evaluated (line_curves.h),
// from the narrowest up. Every path gives the same bits.
enum class LanePath {
    scalar,  // one node at a time, with the exact product of the path in use
    sse2,    // two nodes at a time, Dekker's product
    avx2Fma, // four nodes at a time, the FMA instruction's product
};

// The widest lanes that this processor has (AVX2 with FMA, SSE2 on every x86-64).
LanePath processorLanePath() noexcept;

// The lanes in use: the processor's widest, at most the one that forceLanePath set;
// AVX2 only where the FMA path is in use (brukerFma).
LanePath lanePath() noexcept;

// Forces lanes no wider than `widest` (LanePath::avx2Fma lets the processor decide
// again), so that a test or a benchmark can run each path. Takes effect for calls
// that start after it.
void forceLanePath(LanePath widest) noexcept;

// F::template verdi<P>(x) on the path in use: compiled for FMA with P = medFma, or
// portably with P = medDekker. F's verdi must be TOVRIK_INNE, so that it is compiled
// into each path.
template <class F>
TOVRIK_MED_FMA double paaFmaVei(double x)
{
    return F::template verdi<medFma>(x);
}

template <class F>
double paaPortabelVei(double x)
{
    return F::template verdi<medDekker>(x);
}

template <class F>
double paaValgtVei(double x)
{
    return brukerFma() ? paaFmaVei<F>(x) : paaPortabelVei<F>(x);
}

// t^n, n in 2..maksEksponent, nearest to the exact value: potenser on the path in use.
double potens(double t, int n) noexcept;

// ---------------------------------------------------------------------------
// The exponential

// e^x, the double nearest to the exact value, for every double x: exp(+-0) = 1,
// exp(-inf) = +0, exp(+inf) = +inf, NaN in gives NaN out, overflow gives +inf and the
// results below 2^-1022 are rounded once with gradual underflow.
//
// x = k ln 2 + r with |r| <= ln 2 / 2, ln 2 in three parts so that r is accurate to
// 2^-104; e^r by its Taylor polynomial of degree 22 in double-double; then one rounding
// and the exact scaling by 2^k. A result within 2^-92 (relative) of a rounding boundary
// comes from expPresis instead.
double exp(double x) noexcept;

// e^x in 256-bit fixed point, rounded once: the path of exp's hard cases, for every
// double x. Its error, below 2^-240, is far smaller than the distance of e^x from a
// rounding boundary for any double x other than 0: exhaustive searches for the
// hardest cases of exp in double precision put that distance well above 2^-130.
double expPresis(double x) noexcept;

// The double-double that exp rounds, e^x = (hoy + lav) 2^k, on the path in use, for
// 2^-60 <= |x| and -708 <= x <= 709. Its relative error stays below 2^-100.
dobbel expDobbel(double x, int& k) noexcept;

// ---------------------------------------------------------------------------
// The natural logarithm

// ln x, the double nearest to the exact value, for every double x: ln 1 = +0,
// ln(+-0) = -inf, ln(+inf) = +inf, NaN for x < 0 and for NaN.
//
// x = 2^e m with m within [sqrt(1/2), sqrt(2)], ln m = 2 atanh s with
// s = (m - 1)/(m + 1), |s| <= 0.1716, summed in double-double, then e ln 2 added. A
// result within 2^-66 (relative) of a rounding boundary comes from logPresis instead.
double log(double x) noexcept;

// ln x in 256-bit fixed point, rounded once: the path of log's hard cases, for every
// double x. Its error, below 2^-240 (relative 2^-186 even for the smallest results,
// near x = 1), is far smaller than the distance of ln x from a rounding boundary for
// any double x other than 1.
double logPresis(double x) noexcept;

// The double-double that log rounds, on the path in use, for positive finite x other
// than 1. Its relative error stays below 2^-68.
dobbel logDobbel(double x) noexcept;

} // namespace tovrik::matte

#endif
