#include "engine/store/seal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/digest.h"
#include "engine/base/md5_block.h"
#include "engine/base/md5_many.h"
#include "engine/store/crypto.h"
#include "engine/store/keys.h"
#include "platform/crypto.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define PM_SEAL_X86 1
#endif

namespace pm {
namespace {

constexpr size_t kUnit = 16;

std::atomic<bool> g_portable{false};

bool seal_portable(const uint8_t header[16], uint8_t* block, size_t p, const uint8_t key[32],
                   const uint8_t iv[16]) {
    uint8_t check[16];
    std::memcpy(block + p - kUnit, kKeyFileTag, kUnit);
    md5_2(header, kUnit, block, p, check);
    std::memcpy(block + p - kUnit, check, kUnit);
    return aes_cbc(true, key, 32, iv, block, p) == 0;
}

bool open_portable(const uint8_t header[16], uint8_t* block, size_t p, const uint8_t key[32],
                   const uint8_t iv[16]) {
    if (aes_cbc(false, key, 32, iv, block, p) != 0) return false;
    uint8_t stored[16], check[16];
    std::memcpy(stored, block + p - kUnit, kUnit);
    std::memcpy(block + p - kUnit, kKeyFileTag, kUnit);
    md5_2(header, kUnit, block, p, check);
    return std::memcmp(stored, check, kUnit) == 0;
}

#ifdef PM_SEAL_X86

// The hashed stream is the header followed by the block, so MD5's 64-byte
// blocks hold stream units 4j to 4j + 3: block units 4j - 1 to 4j + 2 (the
// header stands in for unit -1 in the first). Only the MD5 blocks whose
// four units are all block units, none of them the last, run with the
// cipher interleaved; the few others (first, last and the final padding)
// are hashed alone, their units encrypted after them when sealing and
// decrypted before them when opening.
//
// Functions that issue AES instructions carry the target attribute; those
// that put MD5 and AES together also carry `flatten`, which inlines the
// baseline MD5 template and the hooks it calls into them.
#define PM_AES __attribute__((target("aes")))
#define PM_FLAT __attribute__((flatten))

struct RoundKeys {
    __m128i k[15];
};

PM_AES inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
PM_AES inline void store(uint8_t* p, __m128i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
}

// k ^ k << 32 ^ k << 64 ^ k << 96 ^ t: the AES-256 schedule's word chain.
PM_AES inline __m128i next_key(__m128i k, __m128i t) {
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 8));
    return _mm_xor_si128(k, t);
}

// Round keys 2I + 2 and 2I + 3 (round constant 1 << I); the first takes the
// previous key through SubWord(RotWord), the second through SubWord only.
template <int I>
PM_AES inline void expand_pair(__m128i* k) {
    constexpr int r = 2 * I + 2;
    k[r] = next_key(k[r - 2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[r - 1], 1 << I), 0xff));
    if constexpr (r < 14)
        k[r + 1] = next_key(k[r - 1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[r], 0), 0xaa));
}

template <int... I>
PM_AES void expand_key(const uint8_t key[32], RoundKeys& e, std::integer_sequence<int, I...>) {
    e.k[0] = load(key);
    e.k[1] = load(key + 16);
    (expand_pair<I>(e.k), ...);
}

PM_AES void encryption_keys(const uint8_t key[32], RoundKeys& e) {
    expand_key(key, e, std::make_integer_sequence<int, 7>{});
}

// The equivalent inverse cipher's keys, in the order decryption uses them.
PM_AES void decryption_keys(const RoundKeys& e, RoundKeys& d) {
    d.k[0] = e.k[14];
    for (int r = 1; r < 14; ++r) d.k[r] = _mm_aesimc_si128(e.k[14 - r]);
    d.k[14] = e.k[0];
}

// Units [from, to) of the block encrypted in place; chain is the ciphertext
// before unit from (or the IV), the last ciphertext is returned.
PM_AES __m128i encrypt_units(const RoundKeys& e, uint8_t* block, size_t from, size_t to,
                             __m128i chain) {
    for (size_t i = from; i < to; ++i) {
        __m128i x = _mm_xor_si128(_mm_xor_si128(load(block + kUnit * i), chain), e.k[0]);
        for (int r = 1; r < 14; ++r) x = _mm_aesenc_si128(x, e.k[r]);
        chain = _mm_aesenclast_si128(x, e.k[14]);
        store(block + kUnit * i, chain);
    }
    return chain;
}

// Units [from, to) decrypted in place. chain holds the ciphertext before
// unit from and is left holding the last one read. The last unit of the
// block (n - 1) is the stored check value: it goes to stored, and the tag it
// was computed with takes its place.
PM_AES void decrypt_units(const RoundKeys& d, uint8_t* block, size_t from, size_t to, size_t n,
                          uint8_t chain[16], uint8_t stored[16]) {
    for (size_t i = from; i < to; ++i) {
        __m128i c = load(block + kUnit * i);
        __m128i x = _mm_xor_si128(c, d.k[0]);
        for (int r = 1; r < 14; ++r) x = _mm_aesdec_si128(x, d.k[r]);
        x = _mm_aesdeclast_si128(x, _mm_xor_si128(d.k[14], load(chain)));
        store(chain, c);
        if (i + 1 == n) {
            store(stored, x);
            std::memcpy(block + kUnit * i, kKeyFileTag, kUnit);
        } else {
            store(block + kUnit * i, x);
        }
    }
}

// Hashed alone: kept out of line so the kernels below hold one inlined copy
// of MD5's 64 steps, the one with the cipher in it.
[[gnu::noinline]] void md5_alone(uint32_t st[4], const uint8_t* b) {
    md5_block::compress(st, b);
}
[[gnu::noinline]] void md5_finish(uint32_t st[4], const uint8_t* tail, uint64_t total,
                                  uint8_t out[16]) {
    md5_block::finish(st, tail, total, out);
}

// Encrypts the four units of the MD5 block being hashed (from a copy, since
// it overwrites them), one AES round after each MD5 step: unit u's rounds
// follow steps 16u to 16u + 14. CBC encryption is as serial as MD5, and a
// unit's 15 rounds take about as long as 16 MD5 steps.
struct SealHook {
    const RoundKeys& e;
    const uint8_t* plain;
    uint8_t* out;
    __m128i chain;
    __m128i x;

    template <int I>
    PM_AES void operator()(std::integral_constant<int, I>) {
        constexpr int u = I / 16, r = I % 16;
        if constexpr (r == 0) {
            x = _mm_xor_si128(chain, _mm_xor_si128(load(plain + kUnit * u), e.k[0]));
        } else if constexpr (r < 14) {
            x = _mm_aesenc_si128(x, e.k[r]);
        } else if constexpr (r == 14) {
            chain = _mm_aesenclast_si128(x, e.k[14]);
            store(out + kUnit * u, chain);
        }
    }
};

PM_AES PM_FLAT void seal_aesni(const uint8_t header[16], uint8_t* block, size_t p,
                               const uint8_t key[32], const uint8_t iv[16]) {
    RoundKeys e;
    encryption_keys(key, e);
    const size_t n = p / kUnit;
    auto unit = [&](size_t s) -> const uint8_t* {
        return s == 0 ? header : block + kUnit * (s - 1);
    };
    std::memcpy(block + p - kUnit, kKeyFileTag, kUnit);

    uint32_t st[4] = {md5_block::kInit[0], md5_block::kInit[1], md5_block::kInit[2],
                      md5_block::kInit[3]};
    alignas(64) uint8_t buf[64];
    __m128i chain = load(iv);
    size_t done = 0;  // units encrypted; the last waits for the check value
    const size_t full = (n + 1) / 4;
    for (size_t j = 0; j < full; ++j) {
        if (j > 0 && 4 * j + 4 <= n) {
            uint8_t* at = block + kUnit * (4 * j - 1);
            std::memcpy(buf, at, 64);
            SealHook hook{e, buf, at, chain, chain};
            md5_block::compress(st, buf, hook);
            chain = hook.chain;
            done += 4;
        } else {
            for (size_t s = 0; s < 4; ++s) std::memcpy(buf + kUnit * s, unit(4 * j + s), kUnit);
            md5_alone(st, buf);
            size_t to = std::min(4 * j + 3, n - 1);
            chain = encrypt_units(e, block, done, to, chain);
            done = to;
        }
    }
    for (size_t s = 4 * full; s <= n; ++s)
        std::memcpy(buf + kUnit * (s - 4 * full), unit(s), kUnit);
    uint8_t check[16];
    md5_finish(st, buf, kUnit * (n + 1), check);
    chain = encrypt_units(e, block, done, n - 1, chain);
    std::memcpy(block + p - kUnit, check, kUnit);
    encrypt_units(e, block, n - 1, n, chain);
    plat::crypto::cleanse(&e, sizeof e);
}

// Decrypts the four units after the MD5 block being hashed, which the next
// MD5 block needs; CBC decryption is parallel, so the four run side by side
// and the whole of it hides behind MD5's chain: unit u's round r follows
// step 4r + u.
struct OpenHook {
    const RoundKeys& d;
    uint8_t* at;
    uint8_t* chain;
    __m128i c[4];
    __m128i x[4];

    template <int I>
    PM_AES void operator()(std::integral_constant<int, I>) {
        constexpr int u = I % 4, r = I / 4;
        if constexpr (r == 0) {
            c[u] = load(at + kUnit * u);
            x[u] = _mm_xor_si128(c[u], d.k[0]);
        } else if constexpr (r < 14) {
            x[u] = _mm_aesdec_si128(x[u], d.k[r]);
        } else if constexpr (r == 14) {
            __m128i before;
            if constexpr (u == 0)
                before = load(chain);
            else
                before = c[u - 1];
            store(at + kUnit * u, _mm_aesdeclast_si128(x[u], _mm_xor_si128(d.k[14], before)));
            if constexpr (u == 3) store(chain, c[3]);
        }
    }
};

PM_AES PM_FLAT bool open_aesni(const uint8_t header[16], uint8_t* block, size_t p,
                               const uint8_t key[32], const uint8_t iv[16]) {
    RoundKeys e, d;
    encryption_keys(key, e);
    decryption_keys(e, d);
    const size_t n = p / kUnit;
    auto unit = [&](size_t s) -> const uint8_t* {
        return s == 0 ? header : block + kUnit * (s - 1);
    };
    uint32_t st[4] = {md5_block::kInit[0], md5_block::kInit[1], md5_block::kInit[2],
                      md5_block::kInit[3]};
    alignas(64) uint8_t buf[64];
    alignas(16) uint8_t chain[16], stored[16];
    std::memcpy(chain, iv, kUnit);
    size_t done = 0;  // units decrypted
    const size_t full = (n + 1) / 4;
    for (size_t j = 0; j < full; ++j) {
        size_t need = std::min(4 * j + 3, n);
        decrypt_units(d, block, done, need, n, chain, stored);
        done = std::max(done, need);
        const uint8_t* src = buf;
        if (j == 0) {
            for (size_t s = 0; s < 4; ++s) std::memcpy(buf + kUnit * s, unit(s), kUnit);
        } else {
            src = block + kUnit * (4 * j - 1);
        }
        if (4 * j + 7 < n) {  // the next four units, none of them the last
            OpenHook hook{d, block + kUnit * (4 * j + 3), chain, {}, {}};
            md5_block::compress(st, src, hook);
            done += 4;
        } else {
            md5_alone(st, src);
        }
    }
    decrypt_units(d, block, done, n, n, chain, stored);
    for (size_t s = 4 * full; s <= n; ++s)
        std::memcpy(buf + kUnit * (s - 4 * full), unit(s), kUnit);
    uint8_t check[16];
    md5_finish(st, buf, kUnit * (n + 1), check);
    plat::crypto::cleanse(&e, sizeof e);
    plat::crypto::cleanse(&d, sizeof d);
    return std::memcmp(stored, check, kUnit) == 0;
}

#undef PM_AES
#undef PM_FLAT

bool has_aesni() {
    __builtin_cpu_init();  // in case the first call comes from a static constructor
    return __builtin_cpu_supports("aes");
}

#else

bool has_aesni() {
    return false;
}

#endif

}  // namespace

void seal_force_portable(bool on) {
    g_portable.store(on, std::memory_order_relaxed);
}

bool seal_one_pass() {
    static const bool available = has_aesni();
    return available && !g_portable.load(std::memory_order_relaxed);
}

bool seal_block(const uint8_t header[16], uint8_t* block, size_t p, const uint8_t key[32],
                const uint8_t iv[16]) {
    if (p < kUnit || p % kUnit != 0) return false;
#ifdef PM_SEAL_X86
    if (seal_one_pass()) {
        seal_aesni(header, block, p, key, iv);
        return true;
    }
#endif
    return seal_portable(header, block, p, key, iv);
}

bool open_block(const uint8_t header[16], uint8_t* block, size_t p, const uint8_t key[32],
                const uint8_t iv[16]) {
    if (p < kUnit || p % kUnit != 0) return false;
#ifdef PM_SEAL_X86
    if (seal_one_pass()) return open_aesni(header, block, p, key, iv);
#endif
    return open_portable(header, block, p, key, iv);
}

void open_blocks(std::span<OpenJob> jobs) {
    struct Stored {
        uint8_t value[16];
    };
    std::vector<Stored> stored(jobs.size());
    std::vector<Stored> check(jobs.size());
    std::vector<Md5Job> hashes;
    std::vector<size_t> hashed;
    for (size_t i = 0; i < jobs.size(); ++i) {
        OpenJob& j = jobs[i];
        j.ok = false;
        if (j.p < kUnit || j.p % kUnit != 0 || aes_cbc(false, j.key, 32, j.iv, j.block, j.p) != 0)
            continue;
        std::memcpy(stored[i].value, j.block + j.p - kUnit, kUnit);
        std::memcpy(j.block + j.p - kUnit, kKeyFileTag, kUnit);
        hashes.push_back(Md5Job{j.header, kUnit, j.block, j.p, check[i].value});
        hashed.push_back(i);
    }
    md5_many(hashes);
    for (size_t i : hashed) jobs[i].ok = std::memcmp(stored[i].value, check[i].value, kUnit) == 0;
}

}  // namespace pm
