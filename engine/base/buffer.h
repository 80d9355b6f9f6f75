// Growable byte buffers and read cursors over raw content.
//
// A buffer is a caller-owned pair: data pointer and signed 32-bit length. Its
// capacity is implicit, the length rounded up to a multiple of 32768 bytes, so
// nothing but the pair needs storing. The bytes come from the leak-checking
// allocator. Nothing appends a terminating zero. Not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/format.h"

namespace pm {

inline constexpr int32_t kBufStep = 32768;

// 0, or -1 when memory is short.
int buf_init(uint8_t** data, int32_t* length);
// Frees and clears; either argument may be null.
void buf_free(uint8_t** data, int32_t* length);
// 0, or -1 (buffer unchanged) when memory is short or the length would pass
// the 32-bit limit.
int buf_append(uint8_t** data, int32_t* length, const void* bytes, int32_t n);

// Formats one piece of at most 2046 characters (2046 UTF-16 units for the
// wide form, appended as 2 bytes each) and appends it.
int buf_append_text(uint8_t** data, int32_t* length, std::string_view text);
int buf_append_wtext(uint8_t** data, int32_t* length, std::u16string_view text);
template <typename... A>
int buf_printf(uint8_t** data, int32_t* length, std::string_view fmt, const A&... args) {
    return buf_append_text(data, length, strformat(fmt, args...));
}
template <typename... A>
int buf_wprintf(uint8_t** data, int32_t* length, std::u16string_view fmt, const A&... args) {
    return buf_append_wtext(data, length, wstrformat(fmt, args...));
}

// Cursor reads: copy min(n, left) bytes and advance; the count, 0 when
// nothing is left or n < 1.
int32_t buf_read(const uint8_t** pos, int32_t* left, void* out, int32_t n);
// Copies up to the first line feed, carriage return or zero byte, keeping at
// most size - 1 characters, zero-terminates out and advances past that one
// terminator. Returns out.
char* buf_read_line(const uint8_t** pos, int32_t* left, char* out, int32_t size);

}  // namespace pm
