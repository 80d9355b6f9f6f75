/*
 * Turns bytes into letter pairs and back, reads hex digits, and prints byte sizes. Both
 * letters_decode overloads share one template, so narrow and wide text follow the same rules. The
 * decoders write each byte as soon as its pair is read, so after -1 the output may already hold
 * the bytes before the bad pair.
 */
#include "engine/base/codec.h"

#include "engine/base/format.h"

namespace pm {
namespace {

// The loop is bounded by n, so text beyond n pairs is not examined. Text that ends between pairs
// stops it early with the count so far, and half a pair fails.
template <typename Ch>
int decode_letters(std::basic_string_view<Ch> text, void* out, size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    auto letter = [](Ch c) -> int {
        if (c >= 'A' && c <= 'P') return c - 'A';
        if (c >= 'a' && c <= 'p') return c - 'a';
        return -1;
    };
    size_t i = 0;
    for (; i < n; ++i) {
        if (2 * i >= text.size()) break;
        if (2 * i + 1 >= text.size()) return -1;
        int hi = letter(text[2 * i]), lo = letter(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return -1;
        p[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return static_cast<int>(i);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int letters_encode(const void* bytes, size_t n, char* out, size_t out_size) {
    if (out_size < 2 * n + 1) return -1;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        // The high half comes first: 0xAB gives 'A' + 10 = 'K', then 'A' + 11 = 'L'.
        out[2 * i] = static_cast<char>('A' + (p[i] >> 4));
        out[2 * i + 1] = static_cast<char>('A' + (p[i] & 15));
    }
    out[2 * n] = '\0';
    return static_cast<int>(2 * n);
}

int letters_decode(std::string_view text, void* out, size_t n) {
    return decode_letters(text, out, n);
}
int letters_decode(std::u16string_view text, void* out, size_t n) {
    return decode_letters(text, out, n);
}

int hex_decode(std::string_view text, void* out, size_t n) {
    // Length is checked before anything is written, so odd or oversized text leaves out untouched.
    if (text.size() % 2 != 0 || text.size() / 2 > n) return -1;
    auto* p = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < text.size() / 2; ++i) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return -1;
        p[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return static_cast<int>(text.size() / 2);
}

std::u16string format_size(int64_t bytes) {
    // Thresholds run from the largest down, so the first match is the largest unit that fits: 1536
    // reaches the 1024 case and prints 1.50K.
    if (bytes >= (int64_t{1} << 30))
        return wstrformat(u"%.2fG", static_cast<double>(bytes) / (1 << 30));
    if (bytes >= (int64_t{1} << 20))
        return wstrformat(u"%.2fM", static_cast<double>(bytes) / (1 << 20));
    if (bytes >= 1024) return wstrformat(u"%.2fK", static_cast<double>(bytes) / 1024);
    return wstrformat(u"%I64i", bytes);
}

}  // namespace pm
