// libFuzzer target: the JSON reader on arbitrary bytes. Whatever parses must
// write back to text that parses to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    int err = -1;
    pm::json::Ref v = pm::json::parse(text, &err);
    if (err < 0 || err > pm::json::kExpectedComment) std::abort();
    if (err != pm::json::kSuccess) {
        if (v) std::abort();
        return 0;
    }
    std::string once = pm::json::write(v.get());
    pm::json::Ref again = pm::json::parse(once, &err);
    if (err != pm::json::kSuccess || pm::json::write(again.get()) != once) std::abort();
    return 0;
}
