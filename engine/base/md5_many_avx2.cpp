// md5_many's AVX2 kernels: 8 lanes per ymm register, and up to four
// interleaved groups of 8 (32 lanes). Without AVX-512's ternary logic and
// rotate a step is a chain of five or six dependent instructions; the other
// groups give the vector units independent work while one waits.
#include "engine/base/md5_kernels.h"

#if defined(__x86_64__)

// GCC 12 takes the deliberately undefined source of the masked intrinsics
// for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#define PM_AVX2 __attribute__((target("avx2")))
#define PM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace pm::md5_kernels {
namespace {

// The additive constants broadcast to whole registers, added straight from
// memory.
struct alignas(32) Broadcast {
    uint32_t v[64][8];
};
constexpr Broadcast kKWide = [] {
    Broadcast b{};
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 8; ++j) b.v[i][j] = kK[i];
    return b;
}();

// Keeps the compiler from re-associating a sum: the part that does not wait
// for the newest b must be complete before f joins it.
PM_AVX2_INLINE __m256i settled(__m256i v) {
    asm("" : "+x"(v));
    return v;
}

// Words 4q .. 4q+3 of a block of 8 lanes into x[4q ..], lane i in element
// i. Each register first takes the same 16-byte quarter of lanes t and t+4
// (one per 128-bit half) with an inserting load; a 4x4 transpose inside the
// halves then needs 8 shuffles.
PM_AVX2_INLINE void load_quarter(const uint8_t* const* p, size_t off, int q, __m256i* x) {
    const size_t o = off + 16 * static_cast<size_t>(q);
    __m256i r[4];
#pragma GCC unroll 4
    for (int t = 0; t < 4; ++t) {
        const __m256i v =
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[t] + o)));
        r[t] = _mm256_inserti128_si256(
            v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[t + 4] + o)), 1);
    }
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    x[4 * q + 0] = _mm256_unpacklo_epi64(t0, t2);
    x[4 * q + 1] = _mm256_unpackhi_epi64(t0, t2);
    x[4 * q + 2] = _mm256_unpacklo_epi64(t1, t3);
    x[4 * q + 3] = _mm256_unpackhi_epi64(t1, t3);
}

// Step I of every group: a = b + rotl(a + f(b, c, d) + x[k] + K, s), with
// as much of the sum as possible computed before the newest b is known.
template <int I, int G>
PM_AVX2_INLINE void step(__m256i (&a)[G], const __m256i (&b)[G], const __m256i (&c)[G],
                         const __m256i (&d)[G], const __m256i (&x)[G][16], const __m256i* kw) {
    constexpr int round = I / 16;
    constexpr int s = kShift[round][I % 4];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        __m256i early = _mm256_add_epi32(a[g], _mm256_add_epi32(x[g][word_of_step(I)], kw[I]));
        __m256i f;
        if constexpr (round == 0) {
            f = _mm256_xor_si256(d[g], _mm256_and_si256(b[g], _mm256_xor_si256(c[g], d[g])));
        } else if constexpr (round == 1) {
            // (b & d) | (c & ~d): the two halves share no bit, so they can
            // be added, and the half without b joins the early sum.
            early = _mm256_add_epi32(early, _mm256_andnot_si256(d[g], c[g]));
            f = _mm256_and_si256(b[g], d[g]);
        } else if constexpr (round == 2) {
            f = _mm256_xor_si256(b[g], _mm256_xor_si256(c[g], d[g]));
        } else {
            const __m256i not_d = _mm256_xor_si256(d[g], _mm256_set1_epi32(-1));
            f = _mm256_xor_si256(c[g], _mm256_or_si256(b[g], not_d));
        }
        const __m256i t = _mm256_add_epi32(settled(early), f);
        const __m256i rotated =
            _mm256_or_si256(_mm256_slli_epi32(t, s), _mm256_srli_epi32(t, 32 - s));
        a[g] = _mm256_add_epi32(b[g], rotated);
    }
}

template <int I, int G>
PM_AVX2_INLINE void four_steps(__m256i (&a)[G], __m256i (&b)[G], __m256i (&c)[G], __m256i (&d)[G],
                               const __m256i (&x)[G][16], const __m256i* kw) {
    step<I + 0>(a, b, c, d, x, kw);
    step<I + 1>(d, a, b, c, x, kw);
    step<I + 2>(c, d, a, b, x, kw);
    step<I + 3>(b, c, d, a, x, kw);
}

// Whose words for the next block are loaded after four_steps<4 q>:
// group g after call g * 16 / G, evenly spread; -1 for none.
template <int G>
constexpr int group_loaded_after(int q) {
    for (int g = 0; g < G; ++g)
        if (g * 16 / G == q) return g;
    return -1;
}

// Four steps, then (in G of the 16 calls) one group's load of the next
// block: mixed in with the steps, the loads and shuffles fill units the
// dependency chains leave idle; done all at once between blocks, they would
// hold the chains up. A group's four quarters are loaded together, while
// its eight cache lines are still in the first-level cache: lanes 64 KiB
// apart share cache sets, and the lines of other groups would evict them.
template <int Q, int G>
PM_AVX2_INLINE void four_steps_and_load(__m256i (&a)[G], __m256i (&b)[G], __m256i (&c)[G],
                                        __m256i (&d)[G], const __m256i (&x)[G][16],
                                        const __m256i* kw, const uint8_t* const* ptr,
                                        size_t next_off, __m256i (&next)[G][16]) {
    four_steps<4 * Q>(a, b, c, d, x, kw);
    constexpr int g = group_loaded_after<G>(Q);
    if constexpr (g >= 0) {
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) load_quarter(ptr + 8 * g, next_off, q, next[g]);
    }
}

template <int G>
PM_AVX2_INLINE void run(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    // Hidden from the optimiser, which would otherwise rebuild each
    // constant with a move and a broadcast.
    const __m256i* kw = reinterpret_cast<const __m256i*>(kKWide.v);
    asm("" : "+r"(kw));
    __m256i a[G], b[G], c[G], d[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        a[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 0 * kStride + 8 * g));
        b[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 1 * kStride + 8 * g));
        c[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 2 * kStride + 8 * g));
        d[g] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state + 3 * kStride + 8 * g));
    }
    if (n == 0) return;
    // The words of this block and of the next, loaded during this one.
    __m256i words[2][G][16];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g)
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) load_quarter(ptr + 8 * g, 0, q, words[0][g]);
    for (size_t blk = 0; blk < n; ++blk) {
        const __m256i(&x)[G][16] = words[blk & 1];
        __m256i(&next)[G][16] = words[(blk & 1) ^ 1];
        // The last block loads itself again rather than read past the end.
        const size_t next_off = 64 * (blk + 1 < n ? blk + 1 : blk);
        __m256i sa[G], sb[G], sc[G], sd[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            sa[g] = a[g];
            sb[g] = b[g];
            sc[g] = c[g];
            sd[g] = d[g];
        }
        four_steps_and_load<0>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<1>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<2>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<3>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<4>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<5>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<6>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<7>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<8>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<9>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<10>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<11>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<12>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<13>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<14>(a, b, c, d, x, kw, ptr, next_off, next);
        four_steps_and_load<15>(a, b, c, d, x, kw, ptr, next_off, next);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            a[g] = _mm256_add_epi32(a[g], sa[g]);
            b[g] = _mm256_add_epi32(b[g], sb[g]);
            c[g] = _mm256_add_epi32(c[g], sc[g]);
            d[g] = _mm256_add_epi32(d[g], sd[g]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 0 * kStride + 8 * g), a[g]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 1 * kStride + 8 * g), b[g]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 2 * kStride + 8 * g), c[g]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state + 3 * kStride + 8 * g), d[g]);
    }
}

}  // namespace

PM_AVX2 void avx2_x8(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<1>(state, ptr, n);
}
PM_AVX2 void avx2_x16(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<2>(state, ptr, n);
}
PM_AVX2 void avx2_x24(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<3>(state, ptr, n);
}
PM_AVX2 void avx2_x32(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<4>(state, ptr, n);
}

}  // namespace pm::md5_kernels

#endif
