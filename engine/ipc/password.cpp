/*
 * Turns the 16 MD5 bytes into a string value of 32 lowercase hex digits.
 */
#include "engine/ipc/password.h"

#include <cstdint>

#include "engine/base/digest.h"

namespace pm {

json::Ref password_digest(std::string_view password_utf8) {
    uint8_t d[16];
    md5(password_utf8.data(), password_utf8.size(), d);
    return json::bytes(d, 16);
}

}  // namespace pm
