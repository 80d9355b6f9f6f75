// MD5's compression function on one 64-byte block, written out step by step
// for code that hashes alongside other work. MD5 is one long serial chain
// (each of its 64 steps waits for the one before) that leaves most of a
// core's execution units idle; a caller's hook runs after every step, so an
// independent chain (a block cipher, say) can be issued between the steps
// and run in those idle units.
//
// The hook is called as hook(std::integral_constant<int, I>) after step I
// (0 to 63), so it can pick its work by step at compile time. A hook that
// uses instructions the baseline lacks (AES-NI) cannot be inlined into this
// baseline template by itself: the function calling md5_compress carries the
// target attribute and `flatten`, which inlines the whole call tree into it.
//
// Header-only and free of state: thread-safe.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pm::md5_block {

inline constexpr uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

struct NoHook {
    template <int I>
    void operator()(std::integral_constant<int, I>) const {}
};

namespace detail {

inline constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
inline constexpr int kShift[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr int word_of(int i) {
    switch (i / 16) {
        case 0:
            return i;
        case 1:
            return (5 * i + 1) % 16;
        case 2:
            return (3 * i + 5) % 16;
        default:
            return (7 * i) % 16;
    }
}

inline uint32_t load_word(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
    return w;
}

// Step I on the four working words, which rotate roles from step to step.
// Only the round function's last operation and the rotate wait for the step
// before; the message word, the constant and the words set further back are
// added first, off the chain.
// The empty asm keeps compilers from re-associating the sum so that the
// constant is added after the round function, one more cycle on the chain.
template <int I>
[[gnu::always_inline]] inline void step(uint32_t v[4], const uint8_t* block) {
    uint32_t& a = v[(64 - I) % 4];
    const uint32_t b = v[(65 - I) % 4], c = v[(66 - I) % 4], d = v[(67 - I) % 4];
    uint32_t t = a + load_word(block + 4 * word_of(I)) + kT[I];
    asm("" : "+r"(t));
    if constexpr (I < 16) {
        t += d ^ (b & (c ^ d));
    } else if constexpr (I < 32) {
        t += c & ~d;  // (b & d) | (c & ~d), the two halves never share a bit
        t += b & d;
    } else if constexpr (I < 48) {
        t += b ^ (c ^ d);
    } else {
        t += c ^ (b | ~d);
    }
    a = b + std::rotl(t, kShift[I / 16][I % 4]);
}

// Inlined into compress, so the four words stay in registers.
template <class Hook, int... I>
[[gnu::always_inline]] inline void steps(uint32_t v[4], const uint8_t* block, Hook& hook,
                                         std::integer_sequence<int, I...>) {
    ((step<I>(v, block), hook(std::integral_constant<int, I>{})), ...);
}

}  // namespace detail

// One block into the state; block is 64 bytes (any alignment), hook as above.
template <class Hook>
inline void compress(uint32_t state[4], const uint8_t* block, Hook&& hook) {
    uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    detail::steps(v, block, hook, std::make_integer_sequence<int, 64>{});
    for (int i = 0; i < 4; ++i) state[i] += v[i];
}

inline void compress(uint32_t state[4], const uint8_t* block) {
    compress(state, block, NoHook{});
}

// The final block(s) of a message whose length is total bytes, given the
// tail (total % 64 bytes), and the digest (little-endian state) into out.
inline void finish(uint32_t state[4], const uint8_t* tail, uint64_t total, uint8_t out[16]) {
    uint8_t last[128] = {};
    size_t r = static_cast<size_t>(total % 64);
    std::memcpy(last, tail, r);
    last[r] = 0x80;
    size_t len = r < 56 ? 64 : 128;
    uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i) last[len - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    compress(state, last);
    if (len == 128) compress(state, last + 64);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<uint8_t>(state[i] >> (8 * k));
}

}  // namespace pm::md5_block
