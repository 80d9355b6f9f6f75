// The ciphers of the store, over OpenSSL's libcrypto.
// Every function works in place or into caller memory and is thread-safe.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

namespace pm {

// AES-CBC without padding (n a multiple of 16), in place. key_len 16 or 32.
// 0, or -1 when the cipher is unavailable.
int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n);

// One RC4 key stream over the data, in place, continuing a stream that has
// already covered `skip` bytes. Only ever used to read the earliest formats.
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

    // Keys (or re-keys) the stream; key_len 1 to 256 bytes. 0, or -1 when
    // the cipher is unavailable.
    int key(const uint8_t* key, size_t key_len);
    // The next n bytes of the stream over data, in place. -1 before key().
    int apply(uint8_t* data, size_t n);

  private:
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

}  // namespace pm
