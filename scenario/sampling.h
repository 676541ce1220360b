// Points in the unit cube for sampled sweeps: a Latin hypercube and a scrambled Sobol
// sequence, each made from a seed by integer arithmetic alone, so that a sample has
// the same points on every machine, in every build and for any split into shards.
// A coordinate is a fraction of 2^64 with at most 53 significant bits, so that it is
// exactly a double and a whole-number setting can be drawn from it in integers.
#ifndef TOVRIK_SCENARIO_SAMPLING_H
#define TOVRIK_SCENARIO_SAMPLING_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tovrik::scenario {

// SplitMix64 (Steele, Lea and Flood, "Fast splittable pseudorandom number generators",
// OOPSLA 2014; the form of Vigna's splitmix64.c): a 64-bit state advanced by the
// golden-ratio increment 0x9e3779b97f4a7c15 and mixed by two xor-shift-multiplies.
// Its outputs are fixed by this definition, unlike those of std::uniform_int_distribution.
class SplitMix64 {
  public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // A whole number in 0 .. n-1, n >= 1, each equally likely: outputs below
    // 2^64 mod n are drawn again, so that the rest divide evenly into n classes.
    std::uint64_t below(std::uint64_t n);

  private:
    std::uint64_t state_;
};

// A coordinate as a fraction of 2^64 in [0, 1).
using UnitFraction = std::uint64_t;

// The coordinate as the double it is exactly.
double unitValue(UnitFraction u);
// Which of n equal shares of [0, 1) the coordinate lies in, floor(u n), 1 <= n <= 2^32,
// in integers.
std::uint64_t shareOf(UnitFraction u, std::uint64_t n);

// Points in the unit cube, numbered from 0.
class UnitPoints {
  public:
    virtual ~UnitPoints() = default;
    virtual UnitFraction coordinate(std::size_t point, std::size_t dimension) const = 0;
};

// A Latin hypercube of `points` points in `dimensions` dimensions (McKay, Beckman and
// Conover, Technometrics 21, 1979): along each dimension, the points' strata
// [k/N, (k+1)/N) are a random permutation of 0 .. N-1, and each point lies at a random
// place in its stratum. From SplitMix64(seed), dimension by dimension: the permutation
// by Fisher-Yates (for i = N-1 down to 1 swap i with below(i+1)), then for each point
// in turn its place, below(hi - lo) above the stratum's first multiple of 2^-53, lo.
class LatinHypercube final : public UnitPoints {
  public:
    LatinHypercube(std::size_t points, std::size_t dimensions, std::uint64_t seed);
    UnitFraction coordinate(std::size_t point, std::size_t dimension) const override;

  private:
    std::size_t points_;
    std::vector<UnitFraction> coordinates_; // dimension by dimension
};

// The Sobol sequence with the direction numbers of Joe and Kuo ("Constructing Sobol
// sequences with better two-dimensional projections", SIAM J. Sci. Comput. 30, 2008,
// the file new-joe-kuo-6.21201), 32 bits, its points in Gray-code order as Bratley and
// Fox's and Joe and Kuo's generators give them (point 0 is the origin). Scrambled, each
// dimension's direction numbers are multiplied by a random lower-triangular binary
// matrix with a unit diagonal and the points shifted by a random digital shift
// (Matousek, "On the L2-discrepancy for anchored boxes", J. Complexity 14, 1998),
// which keeps the sequence's nets: from SplitMix64(seed), dimension by dimension, the
// matrix's rows for bits 2^-1 .. 2^-32 (each the top 32 bits of one output, of which
// the bits more significant than its own are kept), then the shift (the top 32 bits of one).
class SobolSequence final : public UnitPoints {
  public:
    // At most maxDimensions.
    SobolSequence(std::size_t dimensions, std::optional<std::uint64_t> scrambleSeed);
    UnitFraction coordinate(std::size_t point, std::size_t dimension) const override;

    static constexpr std::size_t maxDimensions = 32;

  private:
    // V_1 .. V_32 of a dimension: V_{k+1} is xor-ed into a point whose Gray code has bit k.
    using Directions = std::array<std::uint32_t, 32>;
    std::vector<Directions> directions_;
    std::vector<std::uint32_t> shifts_;
};

} // namespace tovrik::scenario

#endif
