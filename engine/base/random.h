// Bytes from the system's strong random source (repository ids, seeds,
// data keys, temporary names, request ids).
#pragma once

#include <cstddef>

namespace pm {

// 0, or -1 (reported).
int random_bytes(void* out, size_t n);

}  // namespace pm
