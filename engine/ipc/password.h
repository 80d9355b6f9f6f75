// The password digest every client sends in place of a password
// ("passwd", "passwd_old", "passwd_new"): the MD5 of the password's bytes as
// typed, in UTF-8. Every client must hash the same bytes, or a device
// protected through one client would not open through another, so they all
// take it from here. Pure; thread-safe.
#pragma once

#include <string_view>

#include "engine/json/json.h"

namespace pm {

// The 16-byte digest as the JSON byte string the engine expects.
json::Ref password_digest(std::string_view password_utf8);

}  // namespace pm
