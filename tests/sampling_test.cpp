// The points of sampled sweeps: the generator's published outputs, the Sobol sequence's
// published points, the nets a scrambled Sobol sequence keeps and a Latin hypercube's
// one point in each stratum of each dimension.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "scenario/sampling.h"

namespace {

using namespace tovrik::scenario;

// unsigned __int128 is an extension of GCC and clang; __extension__ tells -Wpedantic so.
__extension__ typedef unsigned __int128 uint128;

// Whether the first `points` points of `design` put one point in each of the `points`
// strata of each of `dimensions` dimensions.
bool onePointPerStratum(const UnitPoints& design, std::size_t points, std::size_t dimensions)
{
    for (std::size_t d = 0; d < dimensions; ++d) {
        std::vector<int> seen(points, 0);
        for (std::size_t i = 0; i < points; ++i) ++seen[shareOf(design.coordinate(i, d), points)];
        for (const int count : seen) {
            if (count != 1) return false;
        }
    }
    return true;
}

// floor(u n) of the plan's counts and the strata, in 64-bit integers, against the
// product in 128 bits, at the ends and at random.
TEST(SamplingTest, TheShareOfACoordinateIsTheFloorOfItsProduct)
{
    const auto exact = [](UnitFraction u, std::uint64_t n) { return static_cast<std::uint64_t>((uint128(u) * n) >> 64); };
    const std::uint64_t last = ~std::uint64_t{0};
    const std::uint64_t most = std::uint64_t{1} << 32;
    EXPECT_EQ(shareOf(last, most), most - 1);
    EXPECT_EQ(shareOf(0, most), 0u);
    EXPECT_EQ(shareOf(last, 1), 0u);
    SplitMix64 random(3);
    for (int k = 0; k < 10000; ++k) {
        const UnitFraction u = random.next();
        const std::uint64_t n = 1 + random.below(most);
        ASSERT_EQ(shareOf(u, n), exact(u, n)) << u << " " << n;
    }
}

// The first outputs of Vigna's splitmix64.c seeded with 0, which Java's
// SplittableRandom(0).nextLong() gives as well.
TEST(SamplingTest, SplitMix64GivesItsPublishedOutputs)
{
    SplitMix64 random(0);
    EXPECT_EQ(random.next(), 0xe220a8397b1dcdafu);
    EXPECT_EQ(random.next(), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(random.next(), 0x06c45d188009454fu);
}

TEST(SamplingTest, BelowDrawsEveryWholeNumberUnderItsBoundAndNoOther)
{
    SplitMix64 random(7);
    std::vector<int> seen(5, 0);
    for (int k = 0; k < 500; ++k) {
        const std::uint64_t v = random.below(5);
        ASSERT_LT(v, 5u);
        ++seen[v];
    }
    for (const int count : seen) EXPECT_GT(count, 60);
    EXPECT_EQ(random.below(1), 0u);
}

// The first points of the unscrambled sequence in six dimensions with Joe and Kuo's
// direction numbers (new-joe-kuo-6.21201), in the order of their sobol.cc: as
// SciPy 1.10's scipy.stats.qmc.Sobol(d=6, scramble=False).random(10) prints them;
// the first two dimensions' first five are also in Boost.Random's documentation of
// sobol_engine, which leaves out the origin.
TEST(SamplingTest, SobolsFirstPointsAreThePublishedOnes)
{
    const double published[10][6] = {
        {0, 0, 0, 0, 0, 0},
        {0.5, 0.5, 0.5, 0.5, 0.5, 0.5},
        {0.75, 0.25, 0.25, 0.25, 0.75, 0.75},
        {0.25, 0.75, 0.75, 0.75, 0.25, 0.25},
        {0.375, 0.375, 0.625, 0.875, 0.375, 0.125},
        {0.875, 0.875, 0.125, 0.375, 0.875, 0.625},
        {0.625, 0.125, 0.875, 0.625, 0.625, 0.875},
        {0.125, 0.625, 0.375, 0.125, 0.125, 0.375},
        {0.1875, 0.3125, 0.9375, 0.4375, 0.5625, 0.3125},
        {0.6875, 0.8125, 0.4375, 0.9375, 0.0625, 0.8125},
    };
    const SobolSequence sobol(6, std::nullopt);
    for (std::size_t i = 0; i < 10; ++i) {
        for (std::size_t d = 0; d < 6; ++d) {
            EXPECT_EQ(unitValue(sobol.coordinate(i, d)), published[i][d]) << "point " << i << ", dimension " << d;
        }
    }
    // Deeper into the sequence and the table: point 1000 of dimensions 1, 2 and 32, in
    // units of 2^-32, as Boost.Random 1.74's sobol_engine<uint32_t, 32>(32) gives it.
    const SobolSequence wide(32, std::nullopt);
    EXPECT_EQ(wide.coordinate(1000, 0) >> 32, 943718400u);
    EXPECT_EQ(wide.coordinate(1000, 1) >> 32, 415236096u);
    EXPECT_EQ(wide.coordinate(1000, 31) >> 32, 624951296u);
}

// A scrambled sequence is another sequence for each seed, with the same nets: its first
// 2^m points have one point in each of the 2^m strata of every dimension, and its
// first 16 one in each square of a 4 x 4 grid of the first two dimensions.
TEST(SamplingTest, AScrambledSobolSequenceKeepsItsNets)
{
    const SobolSequence one(8, 1);
    const SobolSequence again(8, 1);
    const SobolSequence other(8, 2);
    EXPECT_EQ(one.coordinate(5, 3), again.coordinate(5, 3));
    EXPECT_NE(one.coordinate(5, 3), other.coordinate(5, 3));
    EXPECT_NE(one.coordinate(0, 0), 0u) << "the origin is shifted";
    for (const std::size_t points : {2u, 16u, 256u, 4096u}) {
        EXPECT_TRUE(onePointPerStratum(one, points, 8)) << points;
        EXPECT_TRUE(onePointPerStratum(other, points, 8)) << points;
    }
    std::vector<int> squares(16, 0);
    for (std::size_t i = 0; i < 16; ++i) ++squares[shareOf(one.coordinate(i, 0), 4) * 4 + shareOf(one.coordinate(i, 1), 4)];
    for (const int count : squares) EXPECT_EQ(count, 1);
}

TEST(SamplingTest, ALatinHypercubeHasOnePointInEachStratumOfEachDimension)
{
    for (const std::size_t points : {1u, 2u, 7u, 256u, 1000u}) {
        SCOPED_TRACE(points);
        const LatinHypercube cube(points, 4, 11);
        EXPECT_TRUE(onePointPerStratum(cube, points, 4));
        for (std::size_t i = 0; i < points; ++i) {
            for (std::size_t d = 0; d < 4; ++d) EXPECT_EQ(cube.coordinate(i, d) & 0x7ff, 0u) << "53 bits at most";
        }
    }
    const LatinHypercube a(64, 3, 1), b(64, 3, 1), c(64, 3, 2);
    EXPECT_EQ(a.coordinate(17, 2), b.coordinate(17, 2));
    EXPECT_NE(a.coordinate(17, 2), c.coordinate(17, 2));
    // The dimensions are permuted apart, not all alike.
    int alike = 0;
    for (std::size_t i = 0; i < 64; ++i) alike += shareOf(a.coordinate(i, 0), 64) == shareOf(a.coordinate(i, 1), 64);
    EXPECT_LT(alike, 8);
}

} // namespace
