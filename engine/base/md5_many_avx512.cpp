// md5_many's AVX-512 kernels: 16 lanes per zmm register, and up to four
// interleaved groups of 16 (64 lanes). One group's steps form a single
// dependency chain (ternary logic, add, rotate, add) that leaves most of the
// vector units idle; more independent groups fill them.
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

#define PM_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
#define PM_AVX512_INLINE __attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline

namespace pm::md5_kernels {
namespace {

// The truth tables of F, G, H and I for vpternlogd with (d, b, c) as its
// operands (0xF0, 0xCC, 0xAA): d comes first because the instruction
// overwrites its first operand, and d is the one not needed afterwards.
constexpr int kTernary[4] = {0xB8, 0xCA, 0x96, 0x65};

// The additive constants broadcast to whole registers: added straight from
// memory, they cost no instruction of their own.
struct alignas(64) Broadcast {
    uint32_t v[64][16];
};
constexpr Broadcast kKWide = [] {
    Broadcast b{};
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 16; ++j) b.v[i][j] = kK[i];
    return b;
}();

// Keeps the compiler from re-associating a sum: the part that does not wait
// for the newest b must be complete before f joins it.
PM_AVX512_INLINE __m512i settled(__m512i v) {
    asm("" : "+v"(v));
    return v;
}

// The 16 words of a block of 16 lanes into x, lane i in element i: one
// 64-byte load per lane (each cache line read once, at once: lanes 64 KiB
// apart share cache sets and would evict each other between smaller
// loads), then a 16x16 transpose in four rounds of shuffles.
PM_AVX512_INLINE void load_block(const uint8_t* const* p, size_t off, __m512i* x) {
    __m512i r[16], t[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) r[i] = _mm512_loadu_si512(p[i] + off);
        // Pairs of lanes: words 2j, 2j+1 of lanes i, i+1 per 128-bit slot.
#pragma GCC unroll 8
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
    }
    // Fours of lanes: r[4m + u] holds word u of each slot's four words for
    // lanes 4m .. 4m+3.
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
        r[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
        r[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
        r[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
        r[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    // Then the 128-bit slots across registers.
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) {
        t[u] = _mm512_shuffle_i32x4(r[u], r[4 + u], 0x88);
        t[4 + u] = _mm512_shuffle_i32x4(r[u], r[4 + u], 0xdd);
        t[8 + u] = _mm512_shuffle_i32x4(r[8 + u], r[12 + u], 0x88);
        t[12 + u] = _mm512_shuffle_i32x4(r[8 + u], r[12 + u], 0xdd);
    }
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) {
        x[u] = _mm512_shuffle_i32x4(t[u], t[8 + u], 0x88);
        x[8 + u] = _mm512_shuffle_i32x4(t[u], t[8 + u], 0xdd);
        x[4 + u] = _mm512_shuffle_i32x4(t[4 + u], t[12 + u], 0x88);
        x[12 + u] = _mm512_shuffle_i32x4(t[4 + u], t[12 + u], 0xdd);
    }
}

// Step I of every group: a = b + rotl(a + f(b, c, d) + x[k] + K, s).
// early holds a + x[k] + K on entry (computed while the chain was busy
// elsewhere), and on return the same sum for step I + 1, whose a is this
// step's d: once that is taken, d's register can receive f without a copy.
template <int I, int G>
PM_AVX512_INLINE void step(__m512i (&a)[G], const __m512i (&b)[G], const __m512i (&c)[G],
                           __m512i (&d)[G], const __m512i (&x)[G][16], const __m512i* kw,
                           __m512i (&early)[G]) {
    constexpr int round = I / 16;
    constexpr int table = kTernary[round];
    constexpr int s = kShift[round][I % 4];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        __m512i next = early[g];
        if constexpr (I < 63)
            next = settled(
                _mm512_add_epi32(d[g], _mm512_add_epi32(x[g][word_of_step(I + 1)], kw[I + 1])));
        const __m512i f = _mm512_ternarylogic_epi32(d[g], b[g], c[g], table);
        a[g] = _mm512_add_epi32(b[g], _mm512_rol_epi32(_mm512_add_epi32(early[g], f), s));
        early[g] = next;
    }
}

template <int I, int G>
PM_AVX512_INLINE void four_steps(__m512i (&a)[G], __m512i (&b)[G], __m512i (&c)[G], __m512i (&d)[G],
                                 const __m512i (&x)[G][16], const __m512i* kw,
                                 __m512i (&early)[G]) {
    step<I + 0>(a, b, c, d, x, kw, early);
    step<I + 1>(d, a, b, c, x, kw, early);
    step<I + 2>(c, d, a, b, x, kw, early);
    step<I + 3>(b, c, d, a, x, kw, early);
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
// hold the chains up.
template <int Q, int G>
PM_AVX512_INLINE void four_steps_and_load(__m512i (&a)[G], __m512i (&b)[G], __m512i (&c)[G],
                                          __m512i (&d)[G], const __m512i (&x)[G][16],
                                          const __m512i* kw, __m512i (&early)[G],
                                          const uint8_t* const* ptr, size_t next_off,
                                          __m512i (&next)[G][16]) {
    four_steps<4 * Q>(a, b, c, d, x, kw, early);
    constexpr int g = group_loaded_after<G>(Q);
    if constexpr (g >= 0) {
        load_block(ptr + 16 * g, next_off, next[g]);
    }
}

template <int G>
PM_AVX512_INLINE void run(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    // Hidden from the optimiser, which would otherwise rebuild each
    // constant with a move and a broadcast.
    const __m512i* kw = reinterpret_cast<const __m512i*>(kKWide.v);
    asm("" : "+r"(kw));
    __m512i a[G], b[G], c[G], d[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        a[g] = _mm512_loadu_si512(state + 0 * kStride + 16 * g);
        b[g] = _mm512_loadu_si512(state + 1 * kStride + 16 * g);
        c[g] = _mm512_loadu_si512(state + 2 * kStride + 16 * g);
        d[g] = _mm512_loadu_si512(state + 3 * kStride + 16 * g);
    }
    if (n == 0) return;
    // The words of this block and of the next, loaded during this one.
    __m512i words[2][G][16];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) load_block(ptr + 16 * g, 0, words[0][g]);
    for (size_t blk = 0; blk < n; ++blk) {
        const __m512i(&x)[G][16] = words[blk & 1];
        __m512i(&next)[G][16] = words[(blk & 1) ^ 1];
        // The last block loads itself again rather than read past the end.
        const size_t next_off = 64 * (blk + 1 < n ? blk + 1 : blk);
        __m512i sa[G], sb[G], sc[G], sd[G], early[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            early[g] = settled(_mm512_add_epi32(a[g], _mm512_add_epi32(x[g][0], kw[0])));
            sa[g] = a[g];
            sb[g] = b[g];
            sc[g] = c[g];
            sd[g] = d[g];
        }
        four_steps_and_load<0>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<1>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<2>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<3>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<4>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<5>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<6>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<7>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<8>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<9>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<10>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<11>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<12>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<13>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<14>(a, b, c, d, x, kw, early, ptr, next_off, next);
        four_steps_and_load<15>(a, b, c, d, x, kw, early, ptr, next_off, next);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            a[g] = _mm512_add_epi32(a[g], sa[g]);
            b[g] = _mm512_add_epi32(b[g], sb[g]);
            c[g] = _mm512_add_epi32(c[g], sc[g]);
            d[g] = _mm512_add_epi32(d[g], sd[g]);
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        _mm512_storeu_si512(state + 0 * kStride + 16 * g, a[g]);
        _mm512_storeu_si512(state + 1 * kStride + 16 * g, b[g]);
        _mm512_storeu_si512(state + 2 * kStride + 16 * g, c[g]);
        _mm512_storeu_si512(state + 3 * kStride + 16 * g, d[g]);
    }
}

}  // namespace

PM_AVX512 void avx512_x16(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<1>(state, ptr, n);
}
PM_AVX512 void avx512_x32(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<2>(state, ptr, n);
}
PM_AVX512 void avx512_x48(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<3>(state, ptr, n);
}
PM_AVX512 void avx512_x64(uint32_t* state, const uint8_t* const* ptr, size_t n) {
    run<4>(state, ptr, n);
}

}  // namespace pm::md5_kernels

#endif
