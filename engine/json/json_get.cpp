/*
 * Looks a key up among an object's members and converts the value found to the type the caller
 * asked for. The getters share one lookup, which also reports a missing key, so they only have to
 * turn that case into -1 or an empty optional.
 */
#include "engine/json/json_get.h"

#include "engine/base/error.h"

namespace pm {
namespace {

// Presence comes back in `found` because the returned Ref can't show it: a member holding null is
// an empty Ref too.
json::Ref member(const json::Value* obj, std::string_view key, bool& found) {
    for (const json::Member& m : json::members(obj)) {
        if (m.key == key) {
            found = true;
            return m.value;
        }
    }
    found = false;
    error("key(%s) not found", key);
    return json::Ref();
}

}  // namespace

int json_get_int(const json::Value* obj, std::string_view key, int32_t* out) {
    bool found;
    json::Ref v = member(obj, key, found);
    if (!found) return -1;
    *out = json::as_int(v.get());
    return 0;
}

int json_get_int64(const json::Value* obj, std::string_view key, int64_t* out) {
    bool found;
    json::Ref v = member(obj, key, found);
    if (!found) return -1;
    *out = json::as_int64(v.get());
    return 0;
}

std::optional<std::u16string> json_get_wstr(const json::Value* obj, std::string_view key,
                                            size_t size) {
    bool found;
    json::Ref v = member(obj, key, found);
    if (!found) return std::nullopt;
    const std::u16string* w = json::as_wstring(v.get());
    // Size 0 must leave before the cut, as size - 1 would wrap to the largest size_t.
    if (!w || size == 0) return std::u16string();
    std::u16string text = *w;
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
}

int json_get_bin(const json::Value* obj, std::string_view key, void* out, size_t n) {
    bool found;
    json::Ref v = member(obj, key, found);
    if (!found) return -1;
    return json::as_bytes(v.get(), out, n) ? 0 : -1;
}

}  // namespace pm
