// The user's local state folder (".pellomar" in the profile folder): the host
// id that ties devices to this host and user, and per repository a state
// folder with the stored password digests and the index.
//
// Files here are written with the safe write, owner-only. Thread-safe; the
// host id is created once even when two threads ask at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pm {

// Engine-form path of the state folder; fatal when there is no profile
// folder ("failed to get env USERPROFILE").
std::u16string host_state_folder();

// Reads the host id, creating it on first use. 0 or -1 (reported).
int get_host_id(uint8_t out[16]);
// The text whose MD5 is the host-specific half of a new host id.
std::string system_digest_text();

// "<state>/<16 hex digits>": the id as a little-endian 64-bit number.
std::u16string repository_state_folder(const uint8_t id[8]);
std::u16string index_folder(const uint8_t id[8]);  // ".../00"
std::u16string index_path(const uint8_t id[8]);    // ".../00/index"

// Stored password digests: write key and read key. Store with null deletes.
int store_wkey(const uint8_t id[8], const uint8_t* digest);
int store_rkey(const uint8_t id[8], const uint8_t* digest);
// 1 read, 0 no file, -1 unreadable (reported).
int load_wkey(const uint8_t id[8], uint8_t out[16]);
int load_rkey(const uint8_t id[8], uint8_t out[16]);

// A file of the state folder, whole. A missing file is success with empty
// content (*found false). 0 or -1 ("%s: %s").
int read_host_file(std::string_view name, std::string& out, bool* found = nullptr);
int write_host_file(std::string_view name, const void* data, size_t n);

}  // namespace pm
