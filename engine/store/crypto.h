// The ciphers of the store, over OpenSSL's libcrypto.
// Every function works in place or into caller memory and is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm {

// AES-CBC without padding (n a multiple of 16), in place. key_len 16 or 32.
// 0, or -1 when the cipher is unavailable.
int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data, size_t n);

// One RC4 key stream over the data, in place, continuing a stream that has
// already covered `skip` bytes. Only ever used to read the earliest formats.
int rc4(const uint8_t* key, size_t key_len, size_t skip, uint8_t* data, size_t n);

}  // namespace pm
