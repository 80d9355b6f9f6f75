// MD5, from the platform layer (platform/crypto.h): object names, keys
// derived from passwords and the digest a password travels as. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm {

void md5(const void* data, size_t n, uint8_t out[16]);
// MD5 over two pieces laid end to end.
void md5_2(const void* a, size_t na, const void* b, size_t nb, uint8_t out[16]);

}  // namespace pm
