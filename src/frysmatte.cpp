#include "frysmatte.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>

namespace tovrik::matte {
namespace {

using ord = std::uint64_t;
// unsigned __int128 is an extension of GCC and clang; __extension__ tells -Wpedantic so.
__extension__ typedef unsigned __int128 dobbelOrd;

constexpr double uendelig = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Natural numbers in 64-bit limbs, least significant first.

int bitlengde(const ord* l, int antall)
{
    for (int i = antall - 1; i >= 0; --i) {
        if (l[i] != 0) return 64 * i + 64 - std::countl_zero(l[i]);
    }
    return 0;
}

// Bits fra .. fra + 52 of the number (fra >= 0), as an integer below 2^53.
ord tre53Bit(const ord* l, int antall, int fra)
{
    const int i = fra / 64;
    const int skift = fra % 64;
    ord lav = i < antall ? l[i] >> skift : 0;
    if (skift != 0 && i + 1 < antall) lav |= l[i + 1] << (64 - skift);
    return lav & ((ord{1} << 53) - 1);
}

bool bit(const ord* l, int antall, int i)
{
    return i / 64 < antall && ((l[i / 64] >> (i % 64)) & 1) != 0;
}

// Whether any of the bits below bit i is set.
bool noenUnder(const ord* l, int antall, int i)
{
    const int hele = std::min(i / 64, antall);
    for (int k = 0; k < hele; ++k) {
        if (l[k] != 0) return true;
    }
    return hele < antall && i % 64 != 0 && (l[hele] & ((ord{1} << (i % 64)) - 1)) != 0;
}

// The double nearest to N 2^e, N the natural number in the limbs, negated when
// `negativ`: ties to even, with gradual underflow and overflow to infinity. The
// encoding (q + 1074) 2^52 + m of m 2^q, for the exponent q of the last kept bit,
// carries a mantissa that rounds up to 2^53 into the exponent, up to infinity.
double avrundHeltall(const ord* l, int antall, int e, bool negativ)
{
    const ord fortegn = negativ ? ord{1} << 63 : 0;
    const int b = bitlengde(l, antall);
    if (b == 0) return std::bit_cast<double>(fortegn);
    const int hoyeste = e + b - 1; // the exponent of the leading bit
    if (hoyeste > 1023) return negativ ? -uendelig : uendelig;
    const int q = std::max(hoyeste - 52, -1074);
    const int kuttet = q - e; // bits of N below the last kept one
    ord m;
    if (kuttet <= 0) {
        m = l[0] << -kuttet; // N has at most 53 bits here, all kept
    } else {
        m = tre53Bit(l, antall, kuttet);
        const bool halv = bit(l, antall, kuttet - 1);
        if (halv && (noenUnder(l, antall, kuttet - 1) || (m & 1) != 0)) ++m;
    }
    return std::bit_cast<double>(fortegn | ((static_cast<ord>(q + 1074) << 52) + m));
}

// |t| = M 2^e with the integer mantissa M < 2^53, for a finite t other than zero.
void mantisseOgEksponent(double t, ord& M, int& e)
{
    const ord bits = std::bit_cast<ord>(t) & ~(ord{1} << 63);
    const int felt = static_cast<int>(bits >> 52);
    const ord brok = bits & ((ord{1} << 52) - 1);
    M = felt == 0 ? brok : brok | (ord{1} << 52);
    e = felt == 0 ? -1074 : felt - 1075;
}

// 2^k for -1022 <= k <= 1023.
double toIPotens(int k)
{
    return std::bit_cast<double>(static_cast<ord>(k + 1023) << 52);
}

// ---------------------------------------------------------------------------
// The path in use

bool harFmaInstruksjon()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // the check may run before the constructors of the runtime
    return __builtin_cpu_supports("fma");
#elif defined(FP_FAST_FMA)
    return true;
#else
    return false;
#endif
}

LanePath widestLanePath()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? LanePath::avx2Fma : LanePath::sse2;
#else
    return LanePath::scalar;
#endif
}

// Read before its initialisation (by another static initialiser) it is false, and the
// portable path runs: the same bits.
const bool fmaFinnes = harFmaInstruksjon();
std::atomic<bool> portabelTvunget{false};
// Zero-initialised the same way: scalar lanes until the initialisers have run.
const LanePath availableLanePath = widestLanePath();
std::atomic<LanePath> forcedLanePath{LanePath::avx2Fma};

// ---------------------------------------------------------------------------
// Powers on one path

template <class P, int N>
TOVRIK_INNE double potensAv(double t)
{
    double p[N + 1];
    potenser<P, N>(t, p);
    return p[N];
}

template <class P>
TOVRIK_INNE double potensMed(double t, int n)
{
    static_assert(maksEksponent == 10, "one case per exponent");
    switch (n) {
    case 2: return potensAv<P, 2>(t);
    case 3: return potensAv<P, 3>(t);
    case 4: return potensAv<P, 4>(t);
    case 5: return potensAv<P, 5>(t);
    case 6: return potensAv<P, 6>(t);
    case 7: return potensAv<P, 7>(t);
    case 8: return potensAv<P, 8>(t);
    case 9: return potensAv<P, 9>(t);
    default: return potensAv<P, 10>(t);
    }
}

TOVRIK_MED_FMA double potensFma(double t, int n)
{
    return potensMed<medFma>(t, n);
}

double potensPortabel(double t, int n)
{
    return potensMed<medDekker>(t, n);
}

// ---------------------------------------------------------------------------
// The exponential's fast path

// ln 2 in three parts. The first has 42 significant bits, so that k times it is exact
// for |k| < 2^11; together they carry ln 2 to about 2^-155.
constexpr double ln2Hoy = 0x1.62e42fefa38p-1;
constexpr double ln2Midt = 0x1.ef35793c7673p-45;
constexpr double ln2Lav = 0x1.f97b57a079a19p-103;
constexpr double enDeltPaaLn2 = 0x1.71547652b82fep+0;

// The degree of the Taylor polynomial of e^r: for |r| <= ln 2 / 2 the first term left
// out, r^23 / 23!, is below 2^-109.
constexpr int taylorGrad = 22;

// Relative distance from a rounding boundary below which exp takes the hard-case
// path; the fast path's error stays below 2^-100.
constexpr double expFeil = 0x1p-92;

// x = k ln 2 + r, with the integer k nearest to x / ln 2 and r in double-double.
// x - k ln2Hoy is exact: the two are within ln 2 / 2 of each other (or k = 0).
template <class P>
TOVRIK_INNE dobbel redusert(double x, int& k)
{
    constexpr double heltallsavrunder = 0x1.8p52; // adding it rounds to an integer
    const double kd = (x * enDeltPaaLn2 + heltallsavrunder) - heltallsavrunder;
    k = static_cast<int>(kd);
    const double a = x - kd * ln2Hoy;
    const dobbel b = P::produkt(kd, P::split(ln2Midt));
    const dobbel s = toSum(a, -b.hoy);
    return raskToSum(s.hoy, (s.lav - b.lav) - kd * ln2Lav);
}

// e^r = 1 + r (1 + r/2 (1 + r/3 (... (1 + r/22)))), in double-double.
template <class P>
TOVRIK_INNE dobbel eOpphoyd(dobbel r)
{
    dobbel q{1.0, 0.0};
    for (int n = taylorGrad; n >= 1; --n) q = pluss(1.0, deltPaa<P>(ganger<P>(r, q), n));
    return q;
}

template <class P>
TOVRIK_INNE dobbel expDobbelMed(double x, int& k)
{
    return eOpphoyd<P>(redusert<P>(x, k));
}

template <class P>
TOVRIK_INNE double expMed(double x)
{
    int k = 0;
    const dobbel q = expDobbelMed<P>(x, k);
    double ut = 0.0;
    if (!avrundSikkert(q.hoy, q.lav, q.hoy * expFeil, ut)) [[unlikely]] return expPresis(x);
    return ut * toIPotens(k);
}

struct eksponentialfunksjon {
    template <class P>
    TOVRIK_INNE static double verdi(double x)
    {
        return expMed<P>(x);
    }
};

TOVRIK_MED_FMA dobbel expDobbelFma(double x, int& k)
{
    return expDobbelMed<medFma>(x, k);
}

// The values of exp that need no evaluation: NaN, overflow, underflow to zero and the
// arguments so close to 0 that e^x rounds to 1. Returns false for the others.
bool expUtenRegning(double x, double& ut)
{
    if (x != x) {
        ut = x + x;
    } else if (x > 710.0) {
        ut = uendelig; // e^x > 2^1024 from 709.79 on
    } else if (x < -746.0) {
        ut = 0.0; // e^x < 2^-1076 below -745.9
    } else if (x > -0x1p-60 && x < 0x1p-60) {
        ut = 1.0; // 1 - 2^-54 < e^x < 1 + 2^-53: the boundaries around 1
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The logarithm's fast path

// x = 2^e m with m within [sqrt(1/2), sqrt(2)], a subnormal x made normal first.
struct logReduksjon {
    int e;
    double m;
};

TOVRIK_INNE logReduksjon logRedusert(double x)
{
    int e = 0;
    if (x < std::numeric_limits<double>::min()) {
        x = x * 0x1p54;
        e = -54;
    }
    const auto bits = std::bit_cast<ord>(x);
    e += static_cast<int>(bits >> 52) - 1023;
    double m = std::bit_cast<double>((bits & ((ord{1} << 52) - 1)) | (ord{1023} << 52));
    if (m > 0x1.6a09e667f3bccp+0) { // sqrt(2), rounded down
        m = m * 0.5;
        ++e;
    }
    return {e, m};
}

constexpr dobbel tredjedel{0x1.5555555555555p-2, 0x1.5555555555555p-56};
constexpr dobbel femtedel{0x1.999999999999ap-3, -0x1.999999999999ap-57};

// Relative distance from a rounding boundary below which log takes the hard-case
// path; the fast path's error stays below 2^-68.
constexpr double logFeil = 0x1p-66;

// s = (m - 1)/(m + 1) in double-double: m - 1 is exact, m + 1 carries its error, and
// the remainder of the rounded quotient is exact.
template <class P>
TOVRIK_INNE dobbel atanhArgument(double m)
{
    const double teller = m - 1.0;
    const dobbel nevner = toSum(m, 1.0);
    const double q = teller / nevner.hoy;
    const dobbel qn = P::produkt(q, P::split(nevner.hoy));
    return raskToSum(q, (((teller - qn.hoy) - qn.lav) - q * nevner.lav) / nevner.hoy);
}

// ln m = 2 (s + s^3/3 + s^5/5 + ...) = 2 (s + s t R(t)) with t = s^2: R's first two
// terms in double-double, the rest (t^2/7 on, below 1e-4 of R) in doubles, cut after
// s^29/29, where the terms fall below 2^-80 of the sum. Then e ln 2 is added, ln 2 in
// the two parts whose first times e is exact.
template <class P>
TOVRIK_INNE dobbel logDobbelMed(double x)
{
    const auto [e, m] = logRedusert(x);
    const dobbel s = atanhArgument<P>(m);
    const dobbel t = ganger<P>(s, s);
    double hale = 1.0 / 29;
    for (int k = 27; k >= 7; k -= 2) hale = hale * t.hoy + 1.0 / k;
    const dobbel q = pluss(femtedel, dobbel{t.hoy * hale, 0.0});
    const dobbel R = pluss(tredjedel, ganger<P>(t, q));
    const dobbel halvLnM = pluss(s, ganger<P>(ganger<P>(s, t), R));
    const dobbel eLn2 = raskToSum(e * ln2Hoy, e * ln2Midt);
    return pluss(eLn2, dobbel{2 * halvLnM.hoy, 2 * halvLnM.lav});
}

template <class P>
TOVRIK_INNE double logMed(double x)
{
    const dobbel y = logDobbelMed<P>(x);
    double ut = 0.0;
    if (!avrundSikkert(y.hoy, y.lav, std::fabs(y.hoy) * logFeil, ut)) [[unlikely]] return logPresis(x);
    return ut;
}

struct logaritme {
    template <class P>
    TOVRIK_INNE static double verdi(double x)
    {
        return logMed<P>(x);
    }
};

TOVRIK_MED_FMA dobbel logDobbelFma(double x)
{
    return logDobbelMed<medFma>(x);
}

// The values of log that need no evaluation: NaN, the negative numbers, zero,
// infinity and 1. Returns false for the others.
bool logUtenRegning(double x, double& ut)
{
    if (x != x) {
        ut = x + x;
    } else if (x < 0.0) {
        ut = std::numeric_limits<double>::quiet_NaN();
    } else if (x == 0.0) {
        ut = -uendelig;
    } else if (x == uendelig) {
        ut = x;
    } else if (x == 1.0) {
        ut = 0.0;
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The exponential in fixed point

// A number below 2^64 in fixed point: l[4] is its integer part, l[0..3] its fraction
// in units of 2^-256.
constexpr int fastLemmer = 5;
constexpr int fastBrokbiter = 256;
struct fastpunkt {
    ord l[fastLemmer];
};

// ln 2 rounded to 256 fraction bits.
constexpr fastpunkt ln2Fast{{0x8a0d175b8baafa2c, 0x40f343267298b62d, 0xc9e3b39803f2f6af,
                             0xb17217f7d1cf79ab, 0}};

bool erNull(const fastpunkt& a)
{
    return std::all_of(a.l, a.l + fastLemmer, [](ord x) { return x == 0; });
}

bool mindre(const fastpunkt& a, const fastpunkt& b)
{
    return std::lexicographical_compare(std::rbegin(a.l), std::rend(a.l), std::rbegin(b.l),
                                        std::rend(b.l));
}

fastpunkt sum(const fastpunkt& a, const fastpunkt& b)
{
    fastpunkt s{};
    ord mente = 0;
    for (int i = 0; i < fastLemmer; ++i) {
        const dobbelOrd d = dobbelOrd{a.l[i]} + b.l[i] + mente;
        s.l[i] = static_cast<ord>(d);
        mente = static_cast<ord>(d >> 64);
    }
    return s;
}

// a - b for a >= b.
fastpunkt differanse(const fastpunkt& a, const fastpunkt& b)
{
    fastpunkt d{};
    ord laan = 0;
    for (int i = 0; i < fastLemmer; ++i) {
        const ord x = a.l[i] - b.l[i] - laan;
        laan = (a.l[i] < b.l[i] || (a.l[i] == b.l[i] && laan != 0)) ? 1 : 0;
        d.l[i] = x;
    }
    return d;
}

// a * b, the fraction cut after 256 bits (an error below 2^-256).
fastpunkt produkt(const fastpunkt& a, const fastpunkt& b)
{
    ord full[2 * fastLemmer] = {};
    for (int i = 0; i < fastLemmer; ++i) {
        ord mente = 0;
        for (int j = 0; j < fastLemmer; ++j) {
            const dobbelOrd d = dobbelOrd{a.l[i]} * b.l[j] + full[i + j] + mente;
            full[i + j] = static_cast<ord>(d);
            mente = static_cast<ord>(d >> 64);
        }
        full[i + fastLemmer] = mente;
    }
    fastpunkt p{};
    std::copy(full + fastLemmer - 1, full + 2 * fastLemmer - 1, p.l);
    return p;
}

fastpunkt ganger(const fastpunkt& a, ord n)
{
    fastpunkt p{};
    ord mente = 0;
    for (int i = 0; i < fastLemmer; ++i) {
        const dobbelOrd d = dobbelOrd{a.l[i]} * n + mente;
        p.l[i] = static_cast<ord>(d);
        mente = static_cast<ord>(d >> 64);
    }
    return p;
}

// a / n, cut after 256 fraction bits.
fastpunkt delt(const fastpunkt& a, ord n)
{
    fastpunkt q{};
    dobbelOrd rest = 0;
    for (int i = fastLemmer - 1; i >= 0; --i) {
        const dobbelOrd d = (rest << 64) | a.l[i];
        q.l[i] = static_cast<ord>(d / n);
        rest = d % n;
    }
    return q;
}

// |x| in fixed point, exact for 2^-60 <= |x| < 2^64.
fastpunkt somFastpunkt(double x)
{
    ord M = 0;
    int e = 0;
    mantisseOgEksponent(x, M, e);
    const int skift = e + fastBrokbiter;
    fastpunkt a{};
    a.l[skift / 64] = M << (skift % 64);
    if (skift % 64 != 0 && skift / 64 + 1 < fastLemmer) a.l[skift / 64 + 1] = M >> (64 - skift % 64);
    return a;
}

// e^(+-r) = sum of (+-r)^n / n! until the terms vanish; |r| < 1, so that the partial
// sums stay positive. Each term is cut twice, which keeps the error below 2^-248.
fastpunkt eksponentialrekke(const fastpunkt& r, bool negativ)
{
    fastpunkt s{};
    s.l[fastLemmer - 1] = 1;
    fastpunkt ledd = s;
    for (ord n = 1;; ++n) {
        ledd = delt(produkt(ledd, r), n);
        if (erNull(ledd)) return s;
        s = (negativ && n % 2 == 1) ? differanse(s, ledd) : sum(s, ledd);
    }
}

// ln m = 2 s (1 + t/3 + t^2/5 + ...) with t = s^2 for s = (M - 2^53)/(M + 2^53) < 0.172,
// the integers of m = M 2^-53, in fixed point until the powers of t vanish; each term
// is cut twice, the sum stays below 2^-248 of its exact value.
fastpunkt lnMantisse(double m, bool& negativ)
{
    constexpr ord en = ord{1} << 53;
    const auto M = static_cast<ord>(m * 0x1p53);
    negativ = M < en;
    fastpunkt s{};
    s.l[fastLemmer - 1] = negativ ? en - M : M - en;
    s = delt(s, M + en);
    const fastpunkt t = produkt(s, s);
    fastpunkt R{};
    R.l[fastLemmer - 1] = 1;
    fastpunkt potens = R;
    for (ord k = 1;; ++k) {
        potens = produkt(potens, t);
        if (erNull(potens)) break;
        R = sum(R, delt(potens, 2 * k + 1));
    }
    return ganger(produkt(s, R), 2);
}

} // namespace

double potensEksakt(double t, int n) noexcept
{
    const bool negativ = std::signbit(t) && n % 2 == 1;
    if (t != t) return t + t;
    if (t == 0.0) return negativ ? -0.0 : 0.0;
    if (t == uendelig || t == -uendelig) return negativ ? -uendelig : uendelig;
    ord M = 0;
    int e = 0;
    mantisseOgEksponent(t, M, e);
    constexpr int lemmer = (53 * maksEksponent + 63) / 64;
    ord l[lemmer] = {M};
    for (int k = 1; k < n; ++k) {
        ord mente = 0;
        for (ord& x : l) {
            const dobbelOrd d = dobbelOrd{x} * M + mente;
            x = static_cast<ord>(d);
            mente = static_cast<ord>(d >> 64);
        }
    }
    return avrundHeltall(l, lemmer, e * n, negativ);
}

bool prosessorenHarFma() noexcept
{
    return fmaFinnes;
}

bool brukerFma() noexcept
{
    return fmaFinnes && !portabelTvunget.load(std::memory_order_relaxed);
}

void tvingPortabel(bool tving) noexcept
{
    portabelTvunget.store(tving, std::memory_order_relaxed);
}

LanePath processorLanePath() noexcept
{
    return availableLanePath;
}

LanePath lanePath() noexcept
{
    const LanePath vei = std::min(availableLanePath, forcedLanePath.load(std::memory_order_relaxed));
    return vei == LanePath::avx2Fma && !brukerFma() ? LanePath::sse2 : vei;
}

void forceLanePath(LanePath widest) noexcept
{
    forcedLanePath.store(widest, std::memory_order_relaxed);
}

double potens(double t, int n) noexcept
{
    return brukerFma() ? potensFma(t, n) : potensPortabel(t, n);
}

double exp(double x) noexcept
{
    double ut = 0.0;
    if (expUtenRegning(x, ut)) return ut;
    if (x < -708.0 || x > 709.0) return expPresis(x); // results near the ends of the range
    return paaValgtVei<eksponentialfunksjon>(x);
}

dobbel expDobbel(double x, int& k) noexcept
{
    return brukerFma() ? expDobbelFma(x, k) : expDobbelMed<medDekker>(x, k);
}

// e^x = 2^k e^r with r = x - k ln 2, all in fixed point: |r| < 0.35 with an error below
// 1100 2^-256 from ln 2, then the series; the sum S is e^r in units of 2^-256, so e^x
// is S 2^(k - 256), rounded once.
double expPresis(double x) noexcept
{
    double ut = 0.0;
    if (expUtenRegning(x, ut)) return ut;
    constexpr double heltallsavrunder = 0x1.8p52;
    const double kd = (x * enDeltPaaLn2 + heltallsavrunder) - heltallsavrunder;
    const int k = static_cast<int>(kd);
    const fastpunkt X = somFastpunkt(x);
    const fastpunkt kLn2 = ganger(ln2Fast, static_cast<ord>(k < 0 ? -k : k));
    // r has the sign of x when |x| >= |k| ln 2, else the opposite one.
    const bool xStorst = !mindre(X, kLn2);
    const fastpunkt r = xStorst ? differanse(X, kLn2) : differanse(kLn2, X);
    const bool rNegativ = (x < 0.0) == xStorst;
    const fastpunkt S = eksponentialrekke(r, rNegativ);
    return avrundHeltall(S.l, fastLemmer, k - fastBrokbiter, false);
}

// ln x = e ln 2 + ln m, the two in fixed point with their signs, rounded once.
double logPresis(double x) noexcept
{
    double ut = 0.0;
    if (logUtenRegning(x, ut)) return ut;
    const auto [e, m] = logRedusert(x);
    bool mNegativ = false;
    const fastpunkt lnM = lnMantisse(m, mNegativ);
    const fastpunkt eLn2 = ganger(ln2Fast, static_cast<ord>(e < 0 ? -e : e));
    const bool eNegativ = e < 0;
    if (e == 0) return avrundHeltall(lnM.l, fastLemmer, -fastBrokbiter, mNegativ);
    if (eNegativ == mNegativ) return avrundHeltall(sum(eLn2, lnM).l, fastLemmer, -fastBrokbiter, eNegativ);
    // |e ln 2| >= ln 2 > |ln m|: the sum has the sign of e.
    return avrundHeltall(differanse(eLn2, lnM).l, fastLemmer, -fastBrokbiter, eNegativ);
}

double log(double x) noexcept
{
    double ut = 0.0;
    if (logUtenRegning(x, ut)) return ut;
    return paaValgtVei<logaritme>(x);
}

dobbel logDobbel(double x) noexcept
{
    return brukerFma() ? logDobbelFma(x) : logDobbelMed<medDekker>(x);
}

} // namespace tovrik::matte
