#include "sampling.h"

#include <bit>
#include <numeric>
#include <stdexcept>

namespace tovrik::scenario {
namespace {

// Dimensions 2 .. 32 of Joe and Kuo's new-joe-kuo-6.21201: the degree s of the
// primitive polynomial, its inner coefficients a (x^s + a_1 x^(s-1) + ... + a_(s-1) x + 1,
// a_1 the most significant bit of a) and the initial direction numbers m_1 .. m_s.
struct PrimitivePolynomial {
    unsigned s;
    unsigned a;
    std::array<std::uint32_t, 7> m;
};
constexpr PrimitivePolynomial joeKuo[SobolSequence::maxDimensions - 1] = {
    {1, 0, {1}},
    {2, 1, {1, 3}},
    {3, 1, {1, 3, 1}},
    {3, 2, {1, 1, 1}},
    {4, 1, {1, 1, 3, 3}},
    {4, 4, {1, 3, 5, 13}},
    {5, 2, {1, 1, 5, 5, 17}},
    {5, 4, {1, 1, 5, 5, 5}},
    {5, 7, {1, 1, 7, 11, 19}},
    {5, 11, {1, 1, 5, 1, 1}},
    {5, 13, {1, 1, 1, 3, 11}},
    {5, 14, {1, 3, 5, 5, 31}},
    {6, 1, {1, 3, 3, 9, 7, 49}},
    {6, 13, {1, 1, 1, 15, 21, 21}},
    {6, 16, {1, 3, 1, 13, 27, 49}},
    {6, 19, {1, 1, 1, 15, 7, 5}},
    {6, 22, {1, 3, 1, 15, 13, 25}},
    {6, 25, {1, 1, 5, 5, 19, 61}},
    {7, 1, {1, 3, 7, 11, 23, 15, 103}},
    {7, 4, {1, 3, 7, 13, 13, 15, 69}},
    {7, 7, {1, 1, 3, 13, 7, 35, 63}},
    {7, 8, {1, 3, 5, 9, 1, 25, 53}},
    {7, 14, {1, 3, 1, 13, 9, 35, 107}},
    {7, 19, {1, 3, 1, 5, 27, 61, 31}},
    {7, 21, {1, 1, 5, 11, 19, 41, 61}},
    {7, 28, {1, 3, 5, 3, 3, 13, 69}},
    {7, 31, {1, 1, 7, 13, 1, 19, 1}},
    {7, 32, {1, 3, 7, 5, 13, 19, 59}},
    {7, 37, {1, 1, 3, 9, 25, 29, 41}},
    {7, 41, {1, 3, 5, 13, 23, 1, 55}},
    {7, 42, {1, 3, 7, 3, 13, 59, 17}},
};

using Directions = std::array<std::uint32_t, 32>;

// V_k = m_k 2^(32-k): the first dimension's m_k are all 1 (van der Corput's sequence),
// the others' follow m_1 .. m_s by Bratley and Fox's recurrence, as in Joe and Kuo's sobol.cc:
// V_k = V_(k-s) ^ (V_(k-s) >> s) ^ a_1 V_(k-1) ^ ... ^ a_(s-1) V_(k-s+1).
Directions directionsOf(std::size_t dimension)
{
    Directions v{};
    if (dimension == 0) {
        for (unsigned k = 0; k < 32; ++k) v[k] = 1u << (31 - k);
        return v;
    }
    const PrimitivePolynomial& p = joeKuo[dimension - 1];
    for (unsigned k = 0; k < p.s; ++k) v[k] = p.m[k] << (31 - k);
    for (unsigned k = p.s; k < 32; ++k) {
        v[k] = v[k - p.s] ^ (v[k - p.s] >> p.s);
        for (unsigned j = 1; j < p.s; ++j) {
            if ((p.a >> (p.s - 1 - j)) & 1u) v[k] ^= v[k - j];
        }
    }
    return v;
}

// The bits of 32-bit words more significant than bit `bit`.
std::uint32_t bitsAbove(unsigned bit)
{
    return bit == 31 ? 0u : ~0u << (bit + 1);
}

// Each direction number multiplied by a random lower-triangular matrix with a unit
// diagonal: bit `bit` of the product is the parity of the number's bits under row `bit`.
Directions scrambled(const Directions& v, SplitMix64& random)
{
    std::array<std::uint32_t, 32> rows{};
    for (unsigned bit = 32; bit-- > 0;) {
        const auto draw = static_cast<std::uint32_t>(random.next() >> 32);
        rows[bit] = (1u << bit) | (draw & bitsAbove(bit));
    }
    Directions out{};
    for (unsigned k = 0; k < 32; ++k) {
        for (unsigned bit = 0; bit < 32; ++bit) {
            out[k] |= static_cast<std::uint32_t>(std::popcount(rows[bit] & v[k]) & 1) << bit;
        }
    }
    return out;
}

// The first multiple of 2^-53 at or above k/n, as a count of 2^-53, for k <= n < 2^32:
// k 2^53 / n = k q + k r / n with 2^53 = q n + r, where k r < 2^64.
std::uint64_t ceilingOfShare(std::uint64_t k, std::uint64_t n)
{
    constexpr std::uint64_t whole = std::uint64_t{1} << 53;
    const std::uint64_t q = whole / n;
    const std::uint64_t r = whole % n;
    return k * q + (k * r + n - 1) / n;
}

} // namespace

std::uint64_t SplitMix64::next()
{
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

std::uint64_t SplitMix64::below(std::uint64_t n)
{
    const std::uint64_t threshold = (0 - n) % n; // 2^64 mod n
    std::uint64_t r;
    do {
        r = next();
    } while (r < threshold);
    return r % n;
}

double unitValue(UnitFraction u)
{
    return static_cast<double>(u) * 0x1p-64;
}

// u n / 2^64 = (h n 2^32 + l n) / 2^64 with u = h 2^32 + l; each product fits 64 bits
// for n <= 2^32, and the floor of the low part's share carried loses nothing.
std::uint64_t shareOf(UnitFraction u, std::uint64_t n)
{
    const std::uint64_t high = u >> 32;
    const std::uint64_t low = u & 0xffffffffu;
    return (high * n + ((low * n) >> 32)) >> 32;
}

LatinHypercube::LatinHypercube(std::size_t points, std::size_t dimensions, std::uint64_t seed)
    : points_(points), coordinates_(points * dimensions)
{
    if (points >= std::uint64_t{1} << 32) throw std::invalid_argument("a Latin hypercube of 2^32 points or more");
    SplitMix64 random(seed);
    std::vector<std::uint64_t> strata(points);
    for (std::size_t d = 0; d < dimensions; ++d) {
        std::iota(strata.begin(), strata.end(), std::uint64_t{0});
        for (std::size_t i = points; i-- > 1;) std::swap(strata[i], strata[random.below(i + 1)]);
        for (std::size_t i = 0; i < points; ++i) {
            const std::uint64_t lo = ceilingOfShare(strata[i], points);
            const std::uint64_t hi = ceilingOfShare(strata[i] + 1, points);
            coordinates_[d * points + i] = (lo + random.below(hi - lo)) << 11;
        }
    }
}

UnitFraction LatinHypercube::coordinate(std::size_t point, std::size_t dimension) const
{
    return coordinates_.at(dimension * points_ + point);
}

SobolSequence::SobolSequence(std::size_t dimensions, std::optional<std::uint64_t> scrambleSeed)
    : shifts_(dimensions, 0)
{
    if (dimensions > maxDimensions) throw std::invalid_argument("a Sobol sequence of more than 32 dimensions");
    std::optional<SplitMix64> random;
    if (scrambleSeed) random.emplace(*scrambleSeed);
    for (std::size_t d = 0; d < dimensions; ++d) {
        directions_.push_back(directionsOf(d));
        if (!random) continue;
        directions_.back() = scrambled(directions_.back(), *random);
        shifts_[d] = static_cast<std::uint32_t>(random->next() >> 32);
    }
}

UnitFraction SobolSequence::coordinate(std::size_t point, std::size_t dimension) const
{
    const Directions& v = directions_.at(dimension);
    std::uint32_t x = shifts_[dimension];
    const std::uint64_t gray = point ^ (point >> 1);
    for (unsigned k = 0; k < 32; ++k) {
        if ((gray >> k) & 1u) x ^= v[k];
    }
    return static_cast<UnitFraction>(x) << 32;
}

} // namespace tovrik::scenario
