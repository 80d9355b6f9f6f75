/*
 * Grows and reads byte buffers whose capacity is not stored but worked out from the length. Every
 * append ends in buf_append, which reallocates once the new length passes that capacity. The
 * reading functions allocate nothing and move the caller's cursor and remaining count together.
 */
#include "engine/base/buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/base/leakcheck.h"

namespace pm {
namespace {

constexpr size_t kPieceMax = 2046;

// An empty buffer still counts as one step, matching what buf_init allocates: 0 and 32768 give
// 32768, while 32769 gives 65536.
int64_t capacity_of(int32_t length) {
    int64_t rounded = (static_cast<int64_t>(length) + kBufStep - 1) / kBufStep * kBufStep;
    return std::max<int64_t>(rounded, kBufStep);
}

}  // namespace

int buf_init(uint8_t** data, int32_t* length) {
    *data = static_cast<uint8_t*>(leak_alloc(kBufStep));
    *length = 0;
    return *data ? 0 : -1;
}

void buf_free(uint8_t** data, int32_t* length) {
    if (data) {
        leak_free(*data);
        *data = nullptr;
    }
    if (length) *length = 0;
}

int buf_append(uint8_t** data, int32_t* length, const void* bytes, int32_t n) {
    if (n <= 0) return 0;
    int64_t need = static_cast<int64_t>(*length) + n;
    // The margin of one step keeps the capacity within 32 bits after rounding up.
    if (need > INT32_MAX - kBufStep) return -1;
    if (!*data || need > capacity_of(*length)) {
        int64_t cap = (need + kBufStep - 1) / kBufStep * kBufStep;
        auto* grown = static_cast<uint8_t*>(leak_realloc(*data, static_cast<size_t>(cap)));
        // The pair is written only after success, so a failure here leaves pointer and length as
        // they were.
        if (!grown) return -1;
        *data = grown;
    }
    std::memcpy(*data + *length, bytes, static_cast<size_t>(n));
    *length = static_cast<int32_t>(need);
    return 0;
}

int buf_append_text(uint8_t** data, int32_t* length, std::string_view text) {
    text = text.substr(0, kPieceMax);
    return buf_append(data, length, text.data(), static_cast<int32_t>(text.size()));
}

int buf_append_wtext(uint8_t** data, int32_t* length, std::u16string_view text) {
    text = text.substr(0, kPieceMax);
    return buf_append(data, length, text.data(), static_cast<int32_t>(text.size() * 2));
}

int32_t buf_read(const uint8_t** pos, int32_t* left, void* out, int32_t n) {
    if (n < 1 || *left < 1) return 0;
    int32_t k = std::min(n, *left);
    std::memcpy(out, *pos, static_cast<size_t>(k));
    *pos += k;
    *left -= k;
    return k;
}

char* buf_read_line(const uint8_t** pos, int32_t* left, char* out, int32_t size) {
    int32_t kept = 0;
    while (*left > 0) {
        uint8_t c = **pos;
        ++*pos;
        --*left;
        if (c == '\n' || c == '\r' || c == 0) break;
        // Characters that do not fit are dropped, but the loop runs on so that the cursor still
        // ends past the whole line.
        if (kept < size - 1) out[kept++] = static_cast<char>(c);
    }
    if (size > 0) out[kept] = '\0';
    return out;
}

}  // namespace pm
