/*
 * AES-CBC is handed straight to the platform layer, while RC4 is computed here from a 256-byte
 * state and two counters. schedule builds the state from the key, and generate advances it. rc4
 * does both in one call, whereas Rc4Stream keeps the state between calls, so key must succeed
 * before apply.
 */
#include "engine/store/crypto.h"

#include "platform/crypto.h"

namespace pm {
namespace {

// RC4's key schedule.
bool schedule(uint8_t s[256], const uint8_t* key, size_t key_len) {
    // A zero length would divide by zero in the modulo below, and key bytes past 256 would not be
    // used.
    if (key_len == 0 || key_len > 256) return false;
    for (int k = 0; k < 256; ++k) s[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (size_t k = 0; k < 256; ++k) {
        j = static_cast<uint8_t>(j + s[k] + key[k % key_len]);
        uint8_t t = s[k];
        s[k] = s[j];
        s[j] = t;
    }
    return true;
}

// The next n bytes of the stream: XORed into data, or only stepped over
// when data is null.
void generate(uint8_t s[256], uint8_t& i_io, uint8_t& j_io, uint8_t* data, size_t n) {
    uint8_t i = i_io, j = j_io;
    for (size_t k = 0; k < n; ++k) {
        i = static_cast<uint8_t>(i + 1);
        uint8_t si = s[i];
        j = static_cast<uint8_t>(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The index wraps at 256: 200 + 100 picks entry 44.
        if (data) data[k] ^= s[static_cast<uint8_t>(si + sj)];
    }
    // Handing the counters back lets the next call continue exactly where this one stopped.
    i_io = i;
    j_io = j;
}

}  // namespace

int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n) {
    return plat::crypto::aes_cbc(encrypt, key, key_len, iv, data, n);
}

int rc4(const uint8_t* key, size_t key_len, size_t skip, uint8_t* data, size_t n) {
    uint8_t s[256];
    uint8_t i = 0, j = 0;
    if (!schedule(s, key, key_len)) return -1;
    generate(s, i, j, nullptr, skip);
    generate(s, i, j, data, n);
    plat::crypto::cleanse(s, sizeof s);
    return 0;
}

Rc4Stream::~Rc4Stream() {
    plat::crypto::cleanse(s_, sizeof s_);
}

int Rc4Stream::key(const uint8_t* key, size_t key_len) {
    i_ = j_ = 0;
    // A refused key also leaves the stream unkeyed, so apply fails rather than going on with the
    // earlier key.
    keyed_ = schedule(s_, key, key_len);
    return keyed_ ? 0 : -1;
}

int Rc4Stream::apply(uint8_t* data, size_t n) {
    if (!keyed_) return -1;
    generate(s_, i_, j_, data, n);
    return 0;
}

}  // namespace pm
