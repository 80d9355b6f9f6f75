// The ciphers of the store: AES-CBC from the platform layer
// (platform/crypto.h), RC4 of our own (the systems' libraries drop it, and
// only the earliest formats and the updater's exchange use it).
// Every function works in place or into caller memory and is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm {

// AES-CBC without padding (n a multiple of 16), in place. key_len 16 or 32.
// 0, or -1 when the cipher is unavailable.
int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n);

// One RC4 key stream over the data, in place, continuing a stream that has
// already covered `skip` bytes. key_len 1 to 256 bytes. 0, or -1 for a key
// of another length. Only ever used to read the earliest formats.
int rc4(const uint8_t* key, size_t key_len, size_t skip, uint8_t* data, size_t n);

// One RC4 key stream keyed once and carried across calls: the updater
// enciphers its request with it and deciphers the answer with what follows.
// One thread at a time.
class Rc4Stream {
  public:
    Rc4Stream() = default;
    ~Rc4Stream();
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;

    // Keys (or re-keys) the stream; key_len 1 to 256 bytes. 0, or -1 for a
    // key of another length.
    int key(const uint8_t* key, size_t key_len);
    // The next n bytes of the stream over data, in place. -1 before key().
    int apply(uint8_t* data, size_t n);

  private:
    uint8_t s_[256];
    uint8_t i_ = 0, j_ = 0;
    bool keyed_ = false;
};

}  // namespace pm
