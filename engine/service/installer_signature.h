// The signature an installer must carry before the updater starts it
// (docs/decisions.md, "The installer and its signature"): its last bytes are
// the signature, the signature's length as 4 bytes little-endian and the 8
// bytes "PLRSIGN1"; the signature is RSA PKCS #1 v1.5 over the SHA-256 of
// every byte before that trailer, by the key whose public half is given as
// PEM. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace pm {

inline constexpr std::string_view kSignatureMagic = "PLRSIGN1";

// 0 when the file at path (engine or native form) carries a valid signature
// by public_key_pem. Otherwise -1, after reporting why: the key is not an
// RSA public key of at least 2048 bits, the file cannot be read, it has no
// trailer, its trailer does not fit it, or the signature does not verify.
int verify_installer(std::u16string_view path, std::string_view public_key_pem);

}  // namespace pm
