// The model's own arithmetic against MPFR (exponential and logarithm): every result must be the double nearest to
// the exact value, on the FMA path and on the portable one, which must also agree bit
// for bit with each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "frysmatte.h"
#include "mpfr_reference.h"

namespace {

namespace matte = tovrik::matte;
namespace mpfr = tovrik::test::mpfr;

constexpr double inf = std::numeric_limits<double>::infinity();

// The sanitizer build runs the sweeps on a tenth of the arguments.
#ifdef TOVRIK_SMALL_SWEEPS
constexpr int sweep = 20000;
#else
constexpr int sweep = 200000;
#endif

// Forces the portable path for as long as it lives, when asked to.
class Path {
  public:
    explicit Path(bool portable) { matte::tvingPortabel(portable); }
    ~Path() { matte::tvingPortabel(false); }
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;
};

// Both paths where the processor has FMA, else the portable one alone.
std::vector<bool> paths()
{
    if (matte::prosessorenHarFma()) return {false, true};
    return {true};
}

const char* nameOf(bool portable)
{
    return portable ? "portable path" : "FMA path";
}

bool sameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

std::vector<double> uniform(double from, double to, int count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(from, to);
    std::vector<double> x(count);
    for (double& v : x) v = u(random);
    return x;
}

// Doubles with random mantissas and signs whose magnitudes are spread evenly over the
// binades 2^from .. 2^to.
std::vector<double> randomBinades(int from, int to, int count, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> binade(from, to);
    std::vector<double> x(count);
    for (double& v : x) {
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        v = std::ldexp(random() % 2 ? -mantissa : mantissa, binade(random));
    }
    return x;
}

// ---------------------------------------------------------------------------
// The exponential

// The arguments of the supply air's pull-down curve: -0.00046296 t for the simulated
// seconds t at the end of every step of the step table, then the range 0 .. -110.
std::vector<double> pullDownArguments()
{
    std::vector<double> x;
    int total = 1;
    for (int steg = 2; steg < 800; ++steg) {
        total += steg <= 350 ? steg - 1 : 350;
        x.push_back(-0.00046296 * total);
    }
    const auto range = uniform(-110.0, 0.0, sweep, 1);
    x.insert(x.end(), range.begin(), range.end());
    return x;
}

void expectExpCorrectlyRounded(const std::vector<double>& arguments)
{
    for (bool portable : paths()) {
        const Path path(portable);
        for (double x : arguments) {
            ASSERT_TRUE(sameBits(matte::exp(x), mpfr::exp(x))) << nameOf(portable) << ", x = " << x;
        }
    }
}

TEST(Exp, CorrectlyRoundedOverThePullDownCurve)
{
    expectExpCorrectlyRounded(pullDownArguments());
}

TEST(Exp, CorrectlyRoundedOverTheWholeRange)
{
    std::vector<double> x = uniform(-746.0, 710.0, sweep, 2);
    // Near the ends: results in the subnormal range, and just below and above overflow.
    for (const auto& [from, to] : {std::pair{-746.0, -707.0}, std::pair{708.0, 710.0}}) {
        const auto ends = uniform(from, to, sweep / 10, 3);
        x.insert(x.end(), ends.begin(), ends.end());
    }
    // Small arguments, down to where e^x rounds to 1 without evaluation.
    const auto small = randomBinades(-62, -1, sweep / 10, 4);
    x.insert(x.end(), small.begin(), small.end());
    expectExpCorrectlyRounded(x);
}

// The arguments at which e^x leaves the range of doubles, and the special values.
TEST(Exp, EndsOfTheRangeAndSpecialValues)
{
    const double largest = 709.782712893383973096;  // e^x below the largest double
    const double smallest = -745.133219101941108420; // e^x rounds to 2^-1074
    const double arguments[] = {largest,
                                std::nextafter(largest, inf),
                                smallest,
                                std::nextafter(smallest, -inf),
                                -708.3964185322641,
                                0x1p-60,
                                -0x1p-60,
                                std::nextafter(0x1p-60, 0.0),
                                0.0,
                                -0.0,
                                std::numeric_limits<double>::denorm_min(),
                                710.0,
                                -746.0,
                                inf,
                                -inf};
    for (double x : arguments) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(sameBits(matte::exp(x), mpfr::exp(x)));
        EXPECT_TRUE(sameBits(matte::exp(x), std::exp(x)));
    }
    EXPECT_TRUE(std::isnan(matte::exp(std::numeric_limits<double>::quiet_NaN())));
}

// Next to 0, e^x = 1 + x + x^2/2 + ... lies a hair from a rounding boundary when x is
// near one: e^(-2^-54) = 1 - 2^-54 + 2^-109 - ..., 2^-109 above the midpoint below 1.
// The fast path cannot tell on which side such a value lies; the fixed-point path can.
TEST(Exp, HardCasesNextToARoundingBoundaryGoToTheFixedPointPath)
{
    std::vector<double> hard;
    for (double boundary : {-0x1p-54, 0x1p-53, -0x3p-54, 0x3p-53}) {
        double x = boundary;
        for (int k = 0; k < 3; ++k) x = std::nextafter(x, 0.0);
        for (int k = 0; k < 7; ++k, x = std::nextafter(x, 2 * boundary)) hard.push_back(x);
    }
    int fastPathCannotTell = 0;
    for (double x : hard) {
        SCOPED_TRACE(x);
        int k = 0;
        const matte::dobbel e = matte::expDobbel(x, k);
        double rounded = 0.0;
        if (!matte::avrundSikkert(e.hoy, e.lav, e.hoy * 0x1p-92, rounded)) ++fastPathCannotTell;
        EXPECT_TRUE(sameBits(matte::exp(x), mpfr::exp(x)));
        EXPECT_TRUE(sameBits(matte::expPresis(x), mpfr::exp(x)));
    }
    EXPECT_EQ(fastPathCannotTell, static_cast<int>(hard.size()));
}

TEST(Exp, FixedPointPathIsCorrectlyRoundedEverywhere)
{
    std::vector<double> x = uniform(-746.0, 710.0, sweep / 10, 5);
    const auto small = randomBinades(-62, 3, sweep / 10, 6);
    x.insert(x.end(), small.begin(), small.end());
    for (double v : x) ASSERT_TRUE(sameBits(matte::expPresis(v), mpfr::exp(v))) << v;
}

// The fast path's error bound, 2^-100, with the margin that its rounding test relies
// on: a result within 2^-92 of a boundary goes to the fixed-point path.
TEST(Exp, FastPathErrorStaysFarInsideItsRoundingTest)
{
    std::vector<double> x = uniform(-708.0, 709.0, sweep / 10, 7);
    const auto small = randomBinades(-60, -1, sweep / 10, 8);
    x.insert(x.end(), small.begin(), small.end());
    for (bool portable : paths()) {
        const Path path(portable);
        double largest = 0.0;
        for (double v : x) {
            int k = 0;
            const matte::dobbel e = matte::expDobbel(v, k);
            largest = std::max(largest, mpfr::expError(v, e.hoy, e.lav, k));
        }
        EXPECT_LT(largest, 0x1p-100) << nameOf(portable);
    }
}

TEST(Exp, FmaAndPortablePathsGiveTheSameBits)
{
    if (!matte::prosessorenHarFma()) GTEST_SKIP() << "this processor has no FMA";
    std::vector<double> x = uniform(-708.0, 709.0, sweep, 9);
    for (double v : x) {
        int kFma = 0;
        int kPortable = 0;
        matte::dobbel fma{};
        matte::dobbel portable{};
        {
            const Path path(false);
            fma = matte::expDobbel(v, kFma);
        }
        {
            const Path path(true);
            portable = matte::expDobbel(v, kPortable);
        }
        ASSERT_TRUE(sameBits(fma.hoy, portable.hoy) && sameBits(fma.lav, portable.lav) &&
                    kFma == kPortable)
            << v;
    }
}

// ---------------------------------------------------------------------------
// Powers

// Compares t^n for n = 2..10 with MPFR's on both paths.
void expectPowersCorrectlyRounded(const std::vector<double>& arguments)
{
    std::vector<double> reference;
    for (double t : arguments) {
        for (int n = 2; n <= matte::maksEksponent; ++n) reference.push_back(mpfr::power(t, n));
    }
    for (bool portable : paths()) {
        const Path path(portable);
        auto expected = reference.begin();
        for (double t : arguments) {
            for (int n = 2; n <= matte::maksEksponent; ++n, ++expected) {
                ASSERT_TRUE(sameBits(matte::potens(t, n), *expected))
                    << nameOf(portable) << ": " << t << "^" << n;
            }
        }
    }
}

// Temperatures from -80 C to +100 C, the inverse curve's enthalpies, and doubles of
// every magnitude whose powers up to the 10th stay finite and normal.
TEST(Powers, CorrectlyRoundedOverTheCurvesArgumentsAndRandomDoubles)
{
    std::vector<double> t = uniform(-80.0, 100.0, sweep, 21);
    const auto h = uniform(-730.0, 400.0, sweep, 22);
    const auto any = randomBinades(-100, 100, sweep / 2, 23);
    t.insert(t.end(), h.begin(), h.end());
    t.insert(t.end(), any.begin(), any.end());
    expectPowersCorrectlyRounded(t);
}

// Powers that leave the normal range: subnormal results, results that round to zero
// or to the smallest subnormal, and results around the overflow threshold.
TEST(Powers, CorrectlyRoundedIntoTheSubnormalRangeAndAtOverflow)
{
    std::vector<double> t;
    for (int n = 2; n <= matte::maksEksponent; ++n) {
        for (const auto& [from, to] : {std::pair{-1080, -1015}, std::pair{1015, 1026}}) {
            const auto near = randomBinades(from / n - 1, to / n + 1, sweep / 100, 24 + n);
            t.insert(t.end(), near.begin(), near.end());
        }
    }
    const auto tiny = randomBinades(-1074, -1023, sweep / 100, 35);
    t.insert(t.end(), tiny.begin(), tiny.end());
    expectPowersCorrectlyRounded(t);
}

// Zero, infinities, NaN and the ends of the range give what pow gives.
TEST(Powers, SpecialValuesAsPowGivesThem)
{
    const double max = std::numeric_limits<double>::max();
    const double denorm = std::numeric_limits<double>::denorm_min();
    for (double t : {0.0, -0.0, inf, -inf, 1.0, -1.0, max, -max, denorm, -denorm, 0x1p-64, 0x1p64}) {
        for (int n = 2; n <= matte::maksEksponent; ++n) {
            EXPECT_TRUE(sameBits(matte::potens(t, n), std::pow(t, n))) << t << "^" << n;
        }
    }
    for (int n = 2; n <= matte::maksEksponent; ++n) {
        EXPECT_TRUE(std::isnan(matte::potens(std::numeric_limits<double>::quiet_NaN(), n)));
    }
}

TEST(Powers, ExactPathIsCorrectlyRoundedForEveryMagnitude)
{
    std::vector<double> t = randomBinades(-1074, 1023, sweep / 10, 36);
    const auto curves = uniform(-730.0, 400.0, sweep / 10, 37);
    t.insert(t.end(), curves.begin(), curves.end());
    for (double v : t) {
        for (int n = 2; n <= matte::maksEksponent; ++n) {
            ASSERT_TRUE(sameBits(matte::potensEksakt(v, n), mpfr::power(v, n))) << v << "^" << n;
        }
    }
}

// Whether the product chain leaves t^n to the exact path: its value lies too close to a
// rounding boundary for the chain's own error to tell the side.
bool hardForTheChain(double t, int n)
{
    matte::dobbel kjede[matte::maksEksponent + 1];
    matte::potenskjede<matte::medDekker, matte::maksEksponent>(t, kjede);
    double rounded = 0.0;
    return !matte::avrundSikkert(kjede[n].hoy, kjede[n].lav,
                                 std::fabs(kjede[n].hoy) * matte::kjedefeil, rounded);
}

// The n-th power of an integer below 2^54^(1/n), exactly.
std::uint64_t integerPower(std::uint64_t m, int n)
{
    std::uint64_t p = 1;
    for (int k = 0; k < n; ++k) p *= m;
    return p;
}

// An odd m whose n-th power has 54 bits makes m^n exactly the midpoint between two
// doubles; scaled by powers of two and with either sign, these are the hardest cases
// there are. The chain must leave every one to the exact path, which rounds to even.
TEST(Powers, ExactMidpointsGoToTheExactPathAndRoundToEven)
{
    for (int n = 2; n <= matte::maksEksponent; ++n) {
        int ties = 0;
        for (std::uint64_t m = 3; integerPower(m, n - 1) < (std::uint64_t{1} << 54) / m && ties < 100;
             m += 2) {
            if (integerPower(m, n) < (std::uint64_t{1} << 53)) continue;
            ++ties;
            for (int e : {-40, 0, 9}) {
                for (double sign : {1.0, -1.0}) {
                    const double t = sign * std::ldexp(static_cast<double>(m), e);
                    ASSERT_TRUE(hardForTheChain(t, n)) << t << "^" << n;
                    for (bool portable : paths()) {
                        const Path path(portable);
                        ASSERT_TRUE(sameBits(matte::potens(t, n), mpfr::power(t, n)))
                            << nameOf(portable) << ": " << t << "^" << n;
                    }
                }
            }
        }
        EXPECT_GT(ties, 0) << n;
    }
}

// unsigned __int128 is an extension of GCC and clang; __extension__ tells -Wpedantic so.
__extension__ typedef unsigned __int128 wide;

// Odd x below 2^r with x^n = T (mod 2^r), found bit by bit: every solution modulo 2^k
// comes from one modulo 2^(k-1).
std::vector<std::uint64_t> rootsModuloPowerOfTwo(std::uint64_t T, int n, int r)
{
    std::vector<std::uint64_t> roots{1};
    for (int k = 2; k <= r; ++k) {
        const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
        std::vector<std::uint64_t> lifted;
        for (std::uint64_t x : roots) {
            for (std::uint64_t c : {x, x + (std::uint64_t{1} << (k - 1))}) {
                if ((integerPower(c, n) & mask) == (T & mask)) lifted.push_back(c);
            }
        }
        roots = lifted;
    }
    return roots;
}

// Integers m whose n-th power has `bits` bits and lies d units of its lowest bit above
// the midpoint between the two doubles around it: m^n = 2^(bits-54) + d modulo
// 2^(bits-53). For squares of 53-bit m that is d 2^-52 of an ulp from the boundary.
std::vector<std::uint64_t> nearMidpoints(int n, int bits, std::int64_t d)
{
    const int r = bits - 53;
    const std::uint64_t modulus = std::uint64_t{1} << r;
    const std::uint64_t target = (modulus / 2 + static_cast<std::uint64_t>(d)) & (modulus - 1);
    std::vector<std::uint64_t> found;
    const double lowest = std::pow(2.0, (bits - 1.0) / n);
    const double highest = std::pow(2.0, bits / static_cast<double>(n));
    for (std::uint64_t x : rootsModuloPowerOfTwo(target, n, r)) {
        for (auto j = static_cast<std::uint64_t>(lowest / modulus); j * modulus + x < highest; ++j) {
            const std::uint64_t m = j * modulus + x;
            wide p = 1;
            for (int k = 0; k < n; ++k) p *= m;
            const bool hasBits = p >> (bits - 1) == 1;
            if (hasBits && static_cast<std::uint64_t>(p & (modulus - 1)) == target) found.push_back(m);
        }
    }
    return found;
}

// Powers a hair from a midpoint, constructed: squares within 2^-52 .. 2^-47 of an ulp,
// which only the exact path can place, and cubes and fourth powers within 2^-20 and
// 2^-13 of an ulp, which the chain must place right by itself.
TEST(Powers, NearMidpointsRoundToTheNearerSide)
{
    const struct {
        int n;
        int bits;
        bool hard;
    } cases[] = {{2, 105, true}, {3, 73, false}, {4, 66, false}};
    for (const auto& c : cases) {
        int tested = 0;
        for (std::int64_t d = -31; d <= 31; d += 2) {
            for (std::uint64_t m : nearMidpoints(c.n, c.bits, d)) {
                ++tested;
                for (int e : {-52, 3}) {
                    const double t = std::ldexp(static_cast<double>(m), e);
                    ASSERT_EQ(hardForTheChain(t, c.n), c.hard) << t << "^" << c.n;
                    for (bool portable : paths()) {
                        const Path path(portable);
                        ASSERT_TRUE(sameBits(matte::potens(t, c.n), mpfr::power(t, c.n)))
                            << nameOf(portable) << ": " << t << "^" << c.n;
                        ASSERT_TRUE(sameBits(matte::potens(-t, c.n), mpfr::power(-t, c.n)));
                    }
                }
            }
        }
        EXPECT_GE(tested, 8) << c.n;
    }
}

// The chain's error bound, 81 2^-106 for powers up to the 10th, with the margin that
// its rounding test relies on: a power within 2^-92 of a boundary goes to the exact path.
TEST(Powers, ChainErrorStaysFarInsideItsRoundingTest)
{
    std::vector<double> t = uniform(-80.0, 100.0, sweep / 10, 41);
    const auto h = uniform(-730.0, 400.0, sweep / 10, 42);
    const auto any = randomBinades(-64, 63, sweep / 10, 43);
    t.insert(t.end(), h.begin(), h.end());
    t.insert(t.end(), any.begin(), any.end());
    double largest = 0.0;
    for (double v : t) {
        matte::dobbel kjede[matte::maksEksponent + 1];
        matte::potenskjede<matte::medDekker, matte::maksEksponent>(v, kjede);
        for (int n = 2; n <= matte::maksEksponent; ++n) {
            largest = std::max(largest, mpfr::powerError(v, n, kjede[n].hoy, kjede[n].lav));
        }
    }
    EXPECT_LT(largest, 81 * 0x1p-106);
}

// Dekker's product is exact: it gives the same pair as the fused multiply-add, which is
// exact by definition, over factors and products of every magnitude the chain meets.
TEST(Powers, DekkersProductIsTheExactProduct)
{
    const auto a = randomBinades(-64, 640, sweep, 44);
    const auto b = randomBinades(-64, 63, sweep, 45);
    for (std::size_t k = 0; k < a.size(); ++k) {
        const matte::dobbel fma = matte::medFma::produkt(a[k], matte::medFma::split(b[k]));
        const matte::dobbel dekker = matte::medDekker::produkt(a[k], matte::medDekker::split(b[k]));
        ASSERT_TRUE(sameBits(fma.hoy, dekker.hoy) && sameBits(fma.lav, dekker.lav)) << a[k] << " * " << b[k];
    }
}

// ---------------------------------------------------------------------------
// The natural logarithm

// Positive arguments over the whole range, subnormals included, and where the
// reduction is delicate: next to 1, where ln x is tiny, at the neighbours of powers of
// two and of sqrt(2), where it switches, and at the ends of the range.
std::vector<double> logArguments(int count, std::uint64_t seed)
{
    std::vector<double> x = randomBinades(-1074, 1023, count, seed);
    for (double& v : x) v = std::fabs(v);
    for (const auto& [from, to] : {std::pair{1.0 - 0x1p-10, 1.0 + 0x1p-10}, std::pair{0.5, 2.0}}) {
        const auto near = uniform(from, to, count / 5, seed + 1);
        x.insert(x.end(), near.begin(), near.end());
    }
    for (int k = 1; k <= 64; ++k) {
        x.push_back(1.0 + k * 0x1p-52);
        x.push_back(1.0 - k * 0x1p-53);
    }
    for (int e = -1074; e <= 1023; e += 7) {
        const double p = std::ldexp(1.0, e);
        for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, inf)}) x.push_back(v);
    }
    double v = std::nextafter(std::sqrt(2.0), 0.0);
    for (int k = 0; k < 5; ++k, v = std::nextafter(v, inf)) x.push_back(v);
    x.push_back(std::numeric_limits<double>::max());
    std::erase_if(x, [](double a) { return !(a > 0.0) || a == 1.0; });
    return x;
}

TEST(Log, CorrectlyRoundedOverTheWholeRange)
{
    const std::vector<double> x = logArguments(sweep, 11);
    for (bool portable : paths()) {
        const Path path(portable);
        for (double v : x) ASSERT_TRUE(sameBits(matte::log(v), mpfr::log(v))) << nameOf(portable) << ", x = " << v;
    }
}

TEST(Log, SpecialValues)
{
    EXPECT_TRUE(sameBits(matte::log(1.0), 0.0));
    EXPECT_EQ(matte::log(0.0), -inf);
    EXPECT_EQ(matte::log(-0.0), -inf);
    EXPECT_EQ(matte::log(inf), inf);
    for (double x : {-1.0, -0x1p-1074, -inf, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(matte::log(x))) << x;
        EXPECT_TRUE(std::isnan(matte::logPresis(x))) << x;
    }
}

// The arguments whose fast result lies within the rounding test's margin of a
// boundary reach the fixed-point path, which must round them, and all others, right.
TEST(Log, FixedPointPathRoundsTheHardCasesAndEverythingElse)
{
    int hard = 0;
    for (double v : logArguments(sweep / 4, 12)) {
        const matte::dobbel y = matte::logDobbel(v);
        double rounded = 0.0;
        if (!matte::avrundSikkert(y.hoy, y.lav, std::fabs(y.hoy) * 0x1p-66, rounded)) ++hard;
        ASSERT_TRUE(sameBits(matte::logPresis(v), mpfr::log(v))) << v;
    }
    EXPECT_GT(hard, 0) << "no argument reached the fixed-point path";
}

// The fast path's error bound, 2^-68, with the margin of 2^-66 that its rounding test
// relies on.
TEST(Log, FastPathErrorStaysInsideItsRoundingTest)
{
    const std::vector<double> x = logArguments(sweep / 4, 13);
    for (bool portable : paths()) {
        const Path path(portable);
        double largest = 0.0;
        for (double v : x) {
            const matte::dobbel y = matte::logDobbel(v);
            largest = std::max(largest, mpfr::logError(v, y.hoy, y.lav));
        }
        EXPECT_LT(largest, 0x1p-68) << nameOf(portable);
    }
}

TEST(Log, FmaAndPortablePathsGiveTheSameBits)
{
    if (!matte::prosessorenHarFma()) GTEST_SKIP() << "this processor has no FMA";
    for (double v : logArguments(sweep, 14)) {
        matte::dobbel fma{};
        matte::dobbel portable{};
        {
            const Path path(false);
            fma = matte::logDobbel(v);
        }
        {
            const Path path(true);
            portable = matte::logDobbel(v);
        }
        ASSERT_TRUE(sameBits(fma.hoy, portable.hoy) && sameBits(fma.lav, portable.lav)) << v;
    }
}

} // namespace
