// MD5 of many independent messages at once (multi-buffer): the lanes of
// the widest vector unit the processor has each hash one message. One MD5
// stream is a chain of dependent steps that leaves most of a core idle;
// dozens of streams side by side keep it busy. Thread-safe: every call works
// on its own stack; the implementation is chosen once, at first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pm {

// One message: MD5(head || body) into out. Both parts may be of any length
// (either may be empty and its pointer then null) and at any address; full
// 64-byte blocks of each are read in place, so a large head costs no copy.
// out may not overlap the head or body of any job of the same call.
struct Md5Job {
    const uint8_t* head = nullptr;
    size_t head_len = 0;
    const uint8_t* body = nullptr;
    size_t body_len = 0;
    uint8_t* out = nullptr;  // 16 bytes
};

// Any number of jobs of any mix of lengths; the results are those of one
// MD5 per job.
void md5_many(std::span<const Md5Job> jobs);

// The implementations, for tests and benchmarks to force one in turn.
enum class Md5Impl {
    scalar,  // one job after the other through OpenSSL
    avx2,    // 8 to 32 lanes of 32 bits in ymm registers
    avx512,  // 16 to 64 lanes in zmm registers (AVX-512 F, BW, VL)
};

bool md5_impl_available(Md5Impl impl);
// The one md5_many uses on this processor.
Md5Impl md5_impl_best();
// How many messages the implementation hashes side by side at most: callers
// that can choose their batch size fill the lanes with this many.
size_t md5_impl_lanes(Md5Impl impl);
// md5_many through the given implementation, which must be available.
void md5_many_with(Md5Impl impl, std::span<const Md5Job> jobs);

}  // namespace pm
