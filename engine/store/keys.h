// Keys and passwords. Every object is encrypted with a data key; the data
// keys live in the volume information, encrypted under a key derived from the
// repository's seed and a password digest (or the default password).
//
// Threads: data keys, flags and what a password change rewrites (version,
// seed, key count and list) change and are read only under the repository
// lock; decryption and disk I/O run outside it.
#pragma once

#include <cstdint>
#include <vector>

namespace pm {

struct repository;

// The key-file tag: source of the default password, suffix of the key check
// and placeholder in object check values. A format constant: it can never
// change once a device exists. Not a secret: repositories without a password
// are meant to open anywhere.
inline constexpr uint8_t kKeyFileTag[16] = {'P', 'E', 'L', 'L', 'O', 'M', 'A', 'R',
                                            '-', 'K', 'E', 'Y', 'T', 'A', 'G', '1'};

void default_password(uint8_t out[16]);

// The stored key list for plain data keys (version 2: AES-128-CBC).
std::vector<uint8_t> encrypt_key_list(const std::vector<uint8_t>& data_keys, const uint8_t seed[16],
                                      const uint8_t* passwd);
// The plain data keys, or -1 when the password does not open the list.
int decrypt_key_list(int32_t version, const uint8_t seed[16], const uint8_t* passwd,
                     const std::vector<uint8_t>& key_list, std::vector<uint8_t>& data_keys);

// 0 when the handle now has the flags, -1 ("key(%02x) error") otherwise.
int decrypt_keys(repository& repo, const uint8_t* passwd, uint32_t flags, bool force);

// 1 when the handle has or can get the read key from this host's stored read
// key, 0 when not, -1 when the stored key cannot be read.
int unlock_query(repository& repo);
// Tries the digest for reading; with remember, stores it as this host's read
// key (or deletes the stored one when none is given).
int unlock_read(repository& repo, const uint8_t* passwd, bool remember);

// Re-keys: adds a data key and a new seed; objects are never re-encrypted.
int change_password(repository& repo, const uint8_t* old_passwd, const uint8_t* new_passwd);

}  // namespace pm
