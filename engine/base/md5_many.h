// MD5 of many independent messages at once (multi-buffer): the lanes of
// the widest vector unit the processor has each hash one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pm {

// One message: MD5(head || body) into out.
struct Md5Job {
    const uint8_t* head = nullptr;
    size_t head_len = 0;
    const uint8_t* body = nullptr;
    size_t body_len = 0;
    uint8_t* out = nullptr;  // 16 bytes
};

void md5_many(std::span<const Md5Job> jobs);

}  // namespace pm
