// md5_many's AVX-512 kernels: 16 lanes per zmm register, and 32 lanes as
// two interleaved groups of 16. One group's steps form a single dependency
// chain (ternary logic, add, rotate, add) that leaves most of the vector
// units idle; a second independent group fills them.
#include "engine/base/md5_kernels.h"

#if defined(__x86_64__)

// GCC 12 takes the deliberately undefined source of the masked intrinsics
// for an uninitialised variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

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

// Word w of the current block of 16 lanes into x[w], lane i in element i.
// Each register first gathers the same 16-byte quarter of four lanes
// (lanes t, t+4, t+8, t+12, one per 128-bit slot) with inserting loads;
// a 4x4 transpose inside the slots then finishes the job in 8 shuffles per
// quarter instead of the 16 of a full transpose.
PM_AVX512_INLINE void load_words(const uint8_t* const* p, size_t off, __m512i* x) {
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
        __m512i r[4];
#pragma GCC unroll 4
        for (int t = 0; t < 4; ++t) {
            const size_t o = off + 16 * static_cast<size_t>(q);
            __m512i v =
                _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[t] + o)));
            v = _mm512_inserti32x4(
                v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[t + 4] + o)), 1);
            v = _mm512_inserti32x4(
                v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[t + 8] + o)), 2);
            r[t] = _mm512_inserti32x4(
                v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[t + 12] + o)), 3);
        }
        const __m512i t0 = _mm512_unpacklo_epi32(r[0], r[1]);
        const __m512i t1 = _mm512_unpackhi_epi32(r[0], r[1]);
        const __m512i t2 = _mm512_unpacklo_epi32(r[2], r[3]);
        const __m512i t3 = _mm512_unpackhi_epi32(r[2], r[3]);
        x[4 * q + 0] = _mm512_unpacklo_epi64(t0, t2);
        x[4 * q + 1] = _mm512_unpackhi_epi64(t0, t2);
        x[4 * q + 2] = _mm512_unpacklo_epi64(t1, t3);
        x[4 * q + 3] = _mm512_unpackhi_epi64(t1, t3);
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
    for (size_t blk = 0; blk < n; ++blk) {
        __m512i x[G][16];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) load_words(ptr + 16 * g, 64 * blk, x[g]);
        __m512i sa[G], sb[G], sc[G], sd[G], early[G];
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            early[g] = settled(_mm512_add_epi32(a[g], _mm512_add_epi32(x[g][0], kw[0])));
            sa[g] = a[g];
            sb[g] = b[g];
            sc[g] = c[g];
            sd[g] = d[g];
        }
        four_steps<0>(a, b, c, d, x, kw, early);
        four_steps<4>(a, b, c, d, x, kw, early);
        four_steps<8>(a, b, c, d, x, kw, early);
        four_steps<12>(a, b, c, d, x, kw, early);
        four_steps<16>(a, b, c, d, x, kw, early);
        four_steps<20>(a, b, c, d, x, kw, early);
        four_steps<24>(a, b, c, d, x, kw, early);
        four_steps<28>(a, b, c, d, x, kw, early);
        four_steps<32>(a, b, c, d, x, kw, early);
        four_steps<36>(a, b, c, d, x, kw, early);
        four_steps<40>(a, b, c, d, x, kw, early);
        four_steps<44>(a, b, c, d, x, kw, early);
        four_steps<48>(a, b, c, d, x, kw, early);
        four_steps<52>(a, b, c, d, x, kw, early);
        four_steps<56>(a, b, c, d, x, kw, early);
        four_steps<60>(a, b, c, d, x, kw, early);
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

}  // namespace pm::md5_kernels

#endif
