// Typed getters for members of a JSON object. A missing key is reported with
// "key(%s) not found", also for keys the caller treats as optional.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json/json.h"

namespace pm {

int json_get_int(const json::Value* obj, std::string_view key, int32_t* out);
int json_get_int64(const json::Value* obj, std::string_view key, int64_t* out);
// The wide string cut to size - 1 units (no limit by default); a member that
// is not a wide string gives an empty text. Nothing when the key is missing.
std::optional<std::u16string> json_get_wstr(const json::Value* obj, std::string_view key,
                                            size_t size = SIZE_MAX);
// Exactly n bytes from a narrow string of 2n hex digits; -1 otherwise.
int json_get_bin(const json::Value* obj, std::string_view key, void* out, size_t n);

}  // namespace pm
