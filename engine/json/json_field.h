// Members of a JSON object read without a word on the error stream, with
// their kind checked: a member that is missing or of another kind reads as
// nothing. For clients reading the engine's replies, which decide themselves
// what an absent member means (json_get.h reports every missing key).
// Pure; thread-safe on finished trees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/fid.h"
#include "engine/json/json.h"

namespace pm::json_field {

// The member itself (borrowed from obj), or null when obj has no such key
// (or is no object).
inline const json::Value* member(const json::Value* obj, std::string_view key) {
    for (const json::Member& m : json::members(obj))
        if (m.key == key) return m.value.get();
    return nullptr;
}
inline bool has(const json::Value* obj, std::string_view key) {
    for (const json::Member& m : json::members(obj))
        if (m.key == key) return true;
    return false;
}

// An integer of either width; a number written with a fraction is none.
inline std::optional<int64_t> integer(const json::Value* v) {
    json::Kind k = json::kind_of(v);
    if (k != json::Kind::int32 && k != json::Kind::int64) return std::nullopt;
    return json::as_int64(v);
}
inline std::optional<int64_t> number(const json::Value* obj, std::string_view key) {
    return integer(member(obj, key));
}
// A wide string; a narrow one is none.
inline std::optional<std::u16string> text(const json::Value* obj, std::string_view key) {
    const std::u16string* w = json::as_wstring(member(obj, key));
    if (!w) return std::nullopt;
    return *w;
}
// Exactly 24 bytes as 48 hex digits.
inline std::optional<FID> fid(const json::Value* obj, std::string_view key) {
    FID f;
    if (!json::as_bytes(member(obj, key), f.b.data(), f.b.size())) return std::nullopt;
    return f;
}

}  // namespace pm::json_field
