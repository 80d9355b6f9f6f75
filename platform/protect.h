// Per-user data protection: small secrets (password digests) kept on disk so
// that only the same user on the same host can read them back.
//
// On Linux, authenticated encryption (AES-256-GCM) under a key derived from a
// per-user secret file (0600, in the user's config folder, created on first
// use) and the host's machine id. On Windows, the system's data protection
// (CryptProtectData) in the user's scope. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// 0, or -1 with errno set.
int protect_data(std::string_view plain, std::string& sealed);
// 0, or -1 when the blob was not sealed by this user on this host, or was
// changed (errno EBADMSG), or the secret cannot be read.
int unprotect_data(std::string_view sealed, std::string& plain);

}  // namespace plat
