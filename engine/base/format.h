// printf-style formatting for the engine's messages, type-checked at run time.
//
// The message texts of the system use C's conversions plus two of their own:
// %S prints a UTF-16 text (char16_t* or std::u16string), and the length prefix
// I64 marks a 64-bit integer. Arguments are captured with their types, so a
// mismatched argument prints "<?>" instead of reading garbage. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace pm {

struct FormatArg {
    enum class Kind { sint, uint, dbl, str, wstr, ptr } kind;
    int size = 8;  // width of an integer argument in bytes
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string_view s;
    std::u16string_view w;
    const void* p = nullptr;

    template <typename T>
    requires std::is_integral_v<T> FormatArg(T v) : size(sizeof(T)) {
        if constexpr (std::is_signed_v<T>) {
            kind = Kind::sint, i = v, u = static_cast<uint64_t>(static_cast<int64_t>(v));
        } else {
            kind = Kind::uint, u = v, i = static_cast<int64_t>(v);
        }
    }
    template <typename T>
    requires std::is_enum_v<T> FormatArg(T v)
        : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
    FormatArg(double v) : kind(Kind::dbl), d(v) {}
    FormatArg(const char* v) : kind(Kind::str), s(v ? v : "(null)") {}
    FormatArg(const std::string& v) : kind(Kind::str), s(v) {}
    FormatArg(std::string_view v) : kind(Kind::str), s(v) {}
    FormatArg(const char16_t* v) : kind(Kind::wstr), w(v ? v : u"(null)") {}
    FormatArg(const std::u16string& v) : kind(Kind::wstr), w(v) {}
    FormatArg(std::u16string_view v) : kind(Kind::wstr), w(v) {}
    FormatArg(const void* v) : kind(Kind::ptr), p(v) {}
};

std::string vformat(std::string_view fmt, std::span<const FormatArg> args);

template <typename... A>
std::string strformat(std::string_view fmt, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return vformat(fmt, std::span<const FormatArg>(list, sizeof...(A)));
}

// Formats into out[size], always zero-terminated and cut to fit; size 0 does
// nothing. Returns the number of characters written.
size_t copy_bounded(char* out, size_t size, std::string_view text);
size_t copy_bounded(char16_t* out, size_t size, std::u16string_view text);

template <typename... A>
size_t format_bounded(char* out, size_t size, std::string_view fmt, const A&... args) {
    return copy_bounded(out, size, strformat(fmt, args...));
}

// The wide variant takes a UTF-16 format; %s still means a narrow argument
// and %S a UTF-16 one.
std::u16string wformat(std::u16string_view fmt, std::span<const FormatArg> args);

template <typename... A>
std::u16string wstrformat(std::u16string_view fmt, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return wformat(fmt, std::span<const FormatArg>(list, sizeof...(A)));
}

template <typename... A>
size_t wformat_bounded(char16_t* out, size_t size, std::u16string_view fmt, const A&... args) {
    return copy_bounded(out, size, wstrformat(fmt, args...));
}

}  // namespace pm
