// The block functions behind md5_many: each runs the same number of 64-byte
// blocks through several MD5 states side by side, one per vector lane. Only
// md5_many calls them, and only where the processor has the extensions they
// are built for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/md5_block.h"

namespace pm::md5_kernels {

// The state rows handed to a kernel: row r (a, b, c, d) of lane i is
// state[r * kStride + i], whatever the kernel's width.
inline constexpr size_t kStride = 64;

// MD5's constants, as the scalar block function has them.
using md5_block::kInit;
// The 64 additive constants and the rotation of each step of each round.
inline constexpr const auto& kK = md5_block::detail::kT;
using md5_block::detail::kShift;
// Which message word step i (0..63) adds.
constexpr int word_of_step(int i) {
    return md5_block::detail::word_of(i);
}

// Lane i reads its blocks at ptr[i], ptr[i] + 64, ... up to n blocks; every
// pointer must be valid for n blocks, idle lanes included (they may repeat
// another lane's pointer and their state is then meaningless).
using Kernel = void (*)(uint32_t* state, const uint8_t* const* ptr, size_t n);

#if defined(__x86_64__)
// 8 lanes per register group, one to four groups.
void avx2_x8(uint32_t* state, const uint8_t* const* ptr, size_t n);
void avx2_x16(uint32_t* state, const uint8_t* const* ptr, size_t n);
void avx2_x24(uint32_t* state, const uint8_t* const* ptr, size_t n);
void avx2_x32(uint32_t* state, const uint8_t* const* ptr, size_t n);
// 16 lanes per register group, one to four groups.
void avx512_x16(uint32_t* state, const uint8_t* const* ptr, size_t n);
void avx512_x32(uint32_t* state, const uint8_t* const* ptr, size_t n);
void avx512_x48(uint32_t* state, const uint8_t* const* ptr, size_t n);
void avx512_x64(uint32_t* state, const uint8_t* const* ptr, size_t n);
#endif

}  // namespace pm::md5_kernels
