// Vector lanes for the curves of a line of nodes: the same IEEE operations as the
// scalar forms of frysmatte.h, done for 1, 2 or 4 nodes at once. Each kind of lanes
// gives the same bits per lane as the scalar form: sums, differences, products,
// quotients and square roots are the basic operations, rounded alike in every lane,
// and the error-free product is exact on every path (FMA where the lanes have it,
// Dekker's split elsewhere).
//
// AVX2 lanes are compiled for that instruction set alone (function attributes, no
// flag for the whole build), so the library runs on processors without it; the
// caller's entry point carries the same target and the `flatten` attribute, which
// inlines the generic code and these members into it.
#ifndef TOVRIK_LANES_H
#define TOVRIK_LANES_H

#include <bit>
#include <cstdint>

#include "frysmatte.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define TOVRIK_AVX2_FMA __attribute__((target("avx2,fma")))
// Every function between BEGIN and END is compiled for AVX2 with FMA (AVX2_FMA) or for
// AVX2 alone (AVX2), under GCC and clang alike: GCC's target pragma is an unknown
// pragma to clang, which would compile the region for every processor instead.
#if defined(__clang__)
#define TOVRIK_AVX2_FMA_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define TOVRIK_AVX2_FMA_END _Pragma("clang attribute pop")
#define TOVRIK_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define TOVRIK_AVX2_END _Pragma("clang attribute pop")
#else
#define TOVRIK_AVX2_FMA_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define TOVRIK_AVX2_FMA_END _Pragma("GCC pop_options")
#define TOVRIK_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define TOVRIK_AVX2_END _Pragma("GCC pop_options")
#endif
#endif

namespace tovrik::matte {

// One node at a time with the exact product P (medFma or medDekker).
template <class P>
struct ScalarLanes {
    static constexpr int width = 1;
    static constexpr int all = 1;
    using reg = double;
    using Split = typename P::Split;
    TOVRIK_INNE static reg load(const double* p) { return *p; }
    TOVRIK_INNE static void store(double* p, reg a) { *p = a; }
    TOVRIK_INNE static reg broadcast(double a) { return a; }
    TOVRIK_INNE static reg add(reg a, reg b) { return a + b; }
    TOVRIK_INNE static reg sub(reg a, reg b) { return a - b; }
    TOVRIK_INNE static reg mul(reg a, reg b) { return a * b; }
    TOVRIK_INNE static reg div(reg a, reg b) { return a / b; }
    TOVRIK_INNE static reg sqrt(reg a) { return std::sqrt(a); }
    TOVRIK_INNE static reg abs(reg a) { return std::fabs(a); }
    TOVRIK_INNE static Split split(reg b) { return P::split(b); }
    TOVRIK_INNE static dobbel product(reg a, const Split& b) { return P::produkt(a, b); }
    // Bit l set where lane l of a lies above b.
    TOVRIK_INNE static int above(reg a, reg b) { return a > b ? 1 : 0; }
    // The same as a mask for select, which takes a where the mask is set, else b.
    using mask = bool;
    TOVRIK_INNE static mask greater(reg a, reg b) { return a > b; }
    TOVRIK_INNE static mask atLeast(reg a, reg b) { return a >= b; }
    TOVRIK_INNE static reg select(mask m, reg a, reg b) { return m ? a : b; }
    TOVRIK_INNE static int equal(reg a, reg b) { return a == b ? 1 : 0; }
    // Bit l set where lane l of a lies at or below b.
    TOVRIK_INNE static int atMost(reg a, reg b) { return a <= b ? 1 : 0; }
    // The mask of the lanes whose bits are set.
    TOVRIK_INNE static mask fromBits(int bits) { return bits != 0; }
    // The doubles next above and next below a > 0.
    TOVRIK_INNE static reg nextUp(reg a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) + 1); }
    TOVRIK_INNE static reg nextDown(reg a) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) - 1); }
    // Bit l set where lo <= lane l of a <= hi.
    TOVRIK_INNE static int within(reg a, double lo, double hi) { return a >= lo && a <= hi ? 1 : 0; }
};

#if defined(__x86_64__)

// Two nodes at a time in SSE2, which every x86-64 processor has: Dekker's product,
// operation for operation as medDekker.
struct Sse2Lanes {
    static constexpr int width = 2;
    static constexpr int all = 3;
    using reg = __m128d;
    struct Split {
        reg verdi;
        reg hoy;
        reg lav;
    };
    struct pair {
        reg hoy;
        reg lav;
    };
    TOVRIK_INNE static reg load(const double* p) { return _mm_loadu_pd(p); }
    TOVRIK_INNE static void store(double* p, reg a) { _mm_storeu_pd(p, a); }
    TOVRIK_INNE static reg broadcast(double a) { return _mm_set1_pd(a); }
    TOVRIK_INNE static reg add(reg a, reg b) { return _mm_add_pd(a, b); }
    TOVRIK_INNE static reg sub(reg a, reg b) { return _mm_sub_pd(a, b); }
    TOVRIK_INNE static reg mul(reg a, reg b) { return _mm_mul_pd(a, b); }
    TOVRIK_INNE static reg div(reg a, reg b) { return _mm_div_pd(a, b); }
    TOVRIK_INNE static reg sqrt(reg a) { return _mm_sqrt_pd(a); }
    TOVRIK_INNE static reg abs(reg a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
    TOVRIK_INNE static Split split(reg b)
    {
        const reg c = mul(_mm_set1_pd(134217729.0), b); // 2^27 + 1
        const reg hoy = sub(c, sub(c, b));
        return {b, hoy, sub(b, hoy)};
    }
    TOVRIK_INNE static pair product(reg a, const Split& b)
    {
        const Split x = split(a);
        const reg p = mul(a, b.verdi);
        const reg e = add(add(add(sub(mul(x.hoy, b.hoy), p), mul(x.hoy, b.lav)), mul(x.lav, b.hoy)),
                          mul(x.lav, b.lav));
        return {p, e};
    }
    TOVRIK_INNE static int above(reg a, reg b) { return _mm_movemask_pd(_mm_cmpgt_pd(a, b)); }
    using mask = reg;
    TOVRIK_INNE static mask greater(reg a, reg b) { return _mm_cmpgt_pd(a, b); }
    TOVRIK_INNE static mask atLeast(reg a, reg b) { return _mm_cmpge_pd(a, b); }
    TOVRIK_INNE static reg select(mask m, reg a, reg b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    TOVRIK_INNE static int equal(reg a, reg b) { return _mm_movemask_pd(_mm_cmpeq_pd(a, b)); }
    TOVRIK_INNE static int atMost(reg a, reg b) { return _mm_movemask_pd(_mm_cmple_pd(a, b)); }
    TOVRIK_INNE static mask fromBits(int bits)
    {
        return _mm_castsi128_pd(_mm_set_epi64x(-static_cast<long long>((bits >> 1) & 1), -static_cast<long long>(bits & 1)));
    }
    TOVRIK_INNE static reg nextUp(reg a) { return _mm_castsi128_pd(_mm_add_epi64(_mm_castpd_si128(a), _mm_set1_epi64x(1))); }
    TOVRIK_INNE static reg nextDown(reg a)
    {
        return _mm_castsi128_pd(_mm_sub_epi64(_mm_castpd_si128(a), _mm_set1_epi64x(1)));
    }
    TOVRIK_INNE static int within(reg a, double lo, double hi)
    {
        return _mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(a, _mm_set1_pd(lo)), _mm_cmple_pd(a, _mm_set1_pd(hi))));
    }
};

// Four nodes at a time in AVX2 with the FMA instruction's exact product error.
struct Avx2FmaLanes {
    static constexpr int width = 4;
    static constexpr int all = 15;
    using reg = __m256d;
    using Split = reg;
    struct pair {
        reg hoy;
        reg lav;
    };
    TOVRIK_AVX2_FMA static reg load(const double* p) { return _mm256_loadu_pd(p); }
    TOVRIK_AVX2_FMA static void store(double* p, reg a) { _mm256_storeu_pd(p, a); }
    TOVRIK_AVX2_FMA static reg broadcast(double a) { return _mm256_set1_pd(a); }
    TOVRIK_AVX2_FMA static reg add(reg a, reg b) { return _mm256_add_pd(a, b); }
    TOVRIK_AVX2_FMA static reg sub(reg a, reg b) { return _mm256_sub_pd(a, b); }
    TOVRIK_AVX2_FMA static reg mul(reg a, reg b) { return _mm256_mul_pd(a, b); }
    TOVRIK_AVX2_FMA static reg div(reg a, reg b) { return _mm256_div_pd(a, b); }
    TOVRIK_AVX2_FMA static reg sqrt(reg a) { return _mm256_sqrt_pd(a); }
    TOVRIK_AVX2_FMA static reg abs(reg a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    TOVRIK_AVX2_FMA static Split split(reg b) { return b; }
    TOVRIK_AVX2_FMA static pair product(reg a, Split b)
    {
        const reg p = _mm256_mul_pd(a, b);
        return {p, _mm256_fmsub_pd(a, b, p)};
    }
    TOVRIK_AVX2_FMA static int above(reg a, reg b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ)); }
    using mask = reg;
    TOVRIK_AVX2_FMA static mask greater(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    TOVRIK_AVX2_FMA static mask atLeast(reg a, reg b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    TOVRIK_AVX2_FMA static reg select(mask m, reg a, reg b) { return _mm256_blendv_pd(b, a, m); }
    TOVRIK_AVX2_FMA static int equal(reg a, reg b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_EQ_OQ)); }
    TOVRIK_AVX2_FMA static int atMost(reg a, reg b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LE_OQ)); }
    TOVRIK_AVX2_FMA static mask fromBits(int bits)
    {
        const __m256i bit = _mm256_set_epi64x(8, 4, 2, 1);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), bit), bit));
    }
    TOVRIK_AVX2_FMA static reg nextUp(reg a)
    {
        return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(a), _mm256_set1_epi64x(1)));
    }
    TOVRIK_AVX2_FMA static reg nextDown(reg a)
    {
        return _mm256_castsi256_pd(_mm256_sub_epi64(_mm256_castpd_si256(a), _mm256_set1_epi64x(1)));
    }
    TOVRIK_AVX2_FMA static int within(reg a, double lo, double hi)
    {
        return _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(lo), _CMP_GE_OQ),
                                                _mm256_cmp_pd(a, _mm256_set1_pd(hi), _CMP_LE_OQ)));
    }
};

#endif

} // namespace tovrik::matte

#endif
