// The ciphers and digests of the store, over OpenSSL's libcrypto.
// Every function works in place or into caller memory and is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm {

void md5(const void* data, size_t n, uint8_t out[16]);
// MD5 over two pieces laid end to end.
void md5_2(const void* a, size_t na, const void* b, size_t nb, uint8_t out[16]);

// AES-CBC without padding (n a multiple of 16), in place. key_len 16 or 32.
// 0, or -1 when the cipher is unavailable.
int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data, size_t n);

// One RC4 key stream over the data, in place, continuing a stream that has
// already covered `skip` bytes. Only ever used to read the earliest formats.
int rc4(const uint8_t* key, size_t key_len, size_t skip, uint8_t* data, size_t n);

}  // namespace pm
