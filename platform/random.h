// Cryptographically strong random bytes from the operating system. Thread-safe.
#pragma once

#include <cstddef>

namespace plat {

// 0, or -1 with errno set.
int random_fill(void* out, size_t n);

}  // namespace plat
