// The version block: a marker of 31 characters and a zero byte, then edition
// type, major and minor as little-endian 32-bit words. Tools find it in the
// binary by its marker, so it is kept in the program's data as it stands.
#pragma once

#include <cstdint>

namespace pm {

uint32_t version_major();
uint32_t version_minor();
uint32_t version_type();

}  // namespace pm
