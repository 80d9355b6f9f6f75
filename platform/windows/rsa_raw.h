// RSA's public operation without padding, m^e mod n, in plain C++: the
// fallback for systems whose CNG lacks BCRYPT_PAD_NONE encryption (Wine 8
// answers STATUS_NOT_IMPLEMENTED). Only public values pass through it
// except the message, whose bits do not steer the computation: the work
// follows the exponent, and Montgomery's final subtraction depends on
// intermediate values only as much as CNG's own does. Internal to
// platform/windows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::win {

// out = in^e mod n, all big-endian; in and out are n_len bytes, n odd with
// no leading zero byte. 0, or -1 when in is not below n or n is unusable.
int rsa_public_raw(const uint8_t* n, size_t n_len, const uint8_t* e, size_t e_len,
                   const uint8_t* in, uint8_t* out);

}  // namespace plat::win
