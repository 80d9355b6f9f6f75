// Sealing and opening an object's block in one pass: the check value's MD5
// and AES-256-CBC interleaved, so both run on one core at once.
//
// The block is an object file's padded content (p bytes, p a multiple of 16
// and at least 16) whose last 16 bytes are the check value's place; the
// header is the object file's first 16 bytes. Sealing puts the key-file tag
// there, takes check = MD5(header || block), puts check in its place and
// encrypts the whole block with AES-256-CBC in place; opening does the
// reverse and compares. MD5 and CBC encryption are each one long serial
// chain that leaves most of the core idle: where the processor has AES-NI
// the AES rounds are issued between the MD5 steps and the pair costs about
// as much as the MD5 alone. Elsewhere OpenSSL does the two passes one after
// the other; both give the same bytes.
//
// Free of state apart from the test hook: any thread, any number at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pm {

// false when p is no multiple of 16 or below 16, or the cipher failed.
bool seal_block(const uint8_t header[16], uint8_t* block, size_t p, const uint8_t key[32],
                const uint8_t iv[16]);

// Decrypts the block in place; true when its check value matches. The last
// 16 bytes are left holding the key-file tag the check value was taken with.
bool open_block(const uint8_t header[16], uint8_t* block, size_t p, const uint8_t key[32],
                const uint8_t iv[16]);

// Many blocks opened at once: each decrypted on its own (CBC decryption
// runs a block's units side by side), then all their check values hashed
// side by side (md5_many), which beats one serial MD5 per block. ok tells
// each one's result, as open_block's.
struct OpenJob {
    const uint8_t* header = nullptr;
    uint8_t* block = nullptr;
    size_t p = 0;
    const uint8_t* key = nullptr;
    const uint8_t* iv = nullptr;
    bool ok = false;
};
void open_blocks(std::span<OpenJob> jobs);

// Tests force the portable path, so both are tested on a machine with AES-NI.
void seal_force_portable(bool on);
// Whether the next call takes the one-pass path.
bool seal_one_pass();

}  // namespace pm
