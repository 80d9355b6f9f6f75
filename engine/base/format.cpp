/*
 * Expands a printf-style format by walking it once from left to right. Plain text is copied, and
 * each conversion is parsed into a small record that says how to print the next argument. Numbers
 * and pointers go to snprintf through a format rebuilt from that record, while characters and
 * strings are cut and padded here. The UTF-16 entry point narrows the format, takes the same path
 * and widens the result.
 */
#include "engine/base/format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/unicode.h"

namespace pm {
namespace {

struct Conversion {
    std::string flags;
    int width = -1;
    int precision = -1;
    bool wide = false;  // l or w prefix on c/s
    char conv = 0;
};

// Only the '-' flag matters here, and the padding is always spaces. Width counts the body's chars
// and never cuts it: "abc" at width 5 gets two spaces in front, or behind with '-'.
void pad(std::string& out, std::string_view body, const Conversion& cv) {
    size_t width = cv.width > 0 ? static_cast<size_t>(cv.width) : 0;
    bool left = cv.flags.find('-') != std::string::npos;
    if (body.size() >= width) {
        out += body;
    } else if (left) {
        out += body;
        out.append(width - body.size(), ' ');
    } else {
        out.append(width - body.size(), ' ');
        out += body;
    }
}

// Runs C's formatter for one numeric conversion with the given cv.
template <typename V>
void c_format(std::string& out, const Conversion& cv, const char* length, V value) {
    // Flags "-", width 8, precision 3, length "ll" and 'd' give "%-8.3lld". The length must fit
    // the type of value, because snprintf reads the argument as the format says.
    std::string f = "%" + cv.flags;
    if (cv.width >= 0) f += std::to_string(cv.width);
    if (cv.precision >= 0) f += "." + std::to_string(cv.precision);
    f += length;
    f += cv.conv;
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
    if (n < 0) return;
    // snprintf returns the length the whole text needs, without the terminator, even when it had
    // to cut it. So 511 still fits the buffer, and 600 takes a second run into 601 bytes.
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
    } else {
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), f.c_str(), value);
        out.append(big.data(), static_cast<size_t>(n));
    }
}

// Negative values are stored sign-extended to 64 bits, so the mask brings back the argument's own
// width: a 4-byte -1 prints as ffffffff under %x. Eight-byte values skip it, as a shift by 64 is
// undefined.
uint64_t as_unsigned(const FormatArg& a) {
    if (a.kind == FormatArg::Kind::sint && a.size < 8)
        return static_cast<uint64_t>(a.i) & ((uint64_t{1} << (a.size * 8)) - 1);
    return a.u;
}

}  // namespace

std::string vformat(std::string_view fmt, std::span<const FormatArg> args) {
    std::string out;
    size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            out += fmt[i];
            continue;
        }
        size_t start = i++;
        Conversion cv;
        while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos)
            cv.flags += fmt[i++];
        // A '*' uses up an argument ahead of the value itself, and counts as 0 if that is missing
        // or not signed. The cap of 4096 keeps a long run of digits from overflowing the int; with
        // no digits dst stays as it was.
        auto number = [&](int& dst) {
            if (i < fmt.size() && fmt[i] == '*') {
                const FormatArg* a = take();
                dst = a && a->kind == FormatArg::Kind::sint ? static_cast<int>(a->i) : 0;
                ++i;
                return;
            }
            int v = 0;
            bool any = false;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                v = std::min(v * 10 + (fmt[i++] - '0'), 4096), any = true;
            if (any) dst = v;
        };
        number(cv.width);
        // As in C, a negative width from '*' means left-justified: -8 becomes the '-' flag and
        // width 8.
        if (cv.width < 0 && cv.width != -1) cv.flags += '-', cv.width = -cv.width;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            cv.precision = 0;
            number(cv.precision);
        }
        // Length prefixes: the argument already carries its width.
        while (i < fmt.size()) {
            if (fmt.substr(i, 3) == "I64" || fmt.substr(i, 3) == "I32") {
                i += 3;
            } else if (std::string_view("hlLqjztI").find(fmt[i]) != std::string_view::npos) {
                if (fmt[i] == 'l') cv.wide = true;
                ++i;
            } else if (fmt[i] == 'w') {
                cv.wide = true;
                ++i;
            } else {
                break;
            }
        }
        if (i >= fmt.size()) {
            out.append(fmt.substr(start));
            break;
        }
        cv.conv = fmt[i];
        if (cv.conv == '%') {
            out += '%';
            continue;
        }
        // One argument is taken even if it turns out not to fit, so the conversions after it keep
        // their own arguments.
        const FormatArg* a = take();
        using K = FormatArg::Kind;
        switch (cv.conv) {
            case 'd':
            case 'i':
                if (a && (a->kind == K::sint || a->kind == K::uint))
                    c_format(out, cv, "ll", static_cast<long long>(a->i));
                else
                    out += "<?>";
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (a && (a->kind == K::sint || a->kind == K::uint))
                    c_format(out, cv, "ll", static_cast<unsigned long long>(as_unsigned(*a)));
                else
                    out += "<?>";
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                if (a && a->kind == K::dbl)
                    c_format(out, cv, "", a->d);
                else if (a && a->kind == K::sint)
                    c_format(out, cv, "", static_cast<double>(a->i));
                else
                    out += "<?>";
                break;
            case 'c':
            case 'C':
                if (a && (a->kind == K::sint || a->kind == K::uint)) {
                    std::u16string unit(1, static_cast<char16_t>(a->u));
                    bool wide = cv.wide || cv.conv == 'C';
                    pad(out, wide ? plat::narrow(unit) : std::string(1, static_cast<char>(a->u)),
                        cv);
                } else {
                    out += "<?>";
                }
                break;
            // The argument's kind, not the letter or prefix, decides how the text is read.
            // Precision cuts a UTF-16 text in its own units before narrowing, and a narrow one in
            // bytes.
            case 's':
            case 'S': {
                std::string text;
                if (a && a->kind == K::str) {
                    text = a->s;
                } else if (a && a->kind == K::wstr) {
                    std::u16string_view w = a->w;
                    if (cv.precision >= 0) w = w.substr(0, static_cast<size_t>(cv.precision));
                    text = plat::narrow(w);
                } else {
                    out += "<?>";
                    break;
                }
                if (a->kind == K::str && cv.precision >= 0)
                    text = text.substr(0, static_cast<size_t>(cv.precision));
                pad(out, text, cv);
                break;
            }
            case 'p':
                if (a && a->kind == K::ptr)
                    c_format(out, cv, "", a->p);
                else
                    out += "<?>";
                break;
            default:
                out.append(fmt.substr(start, i - start + 1));  // unknown: print as written
                break;
        }
    }
    return out;
}

std::u16string wformat(std::u16string_view fmt, std::span<const FormatArg> args) {
    return plat::widen(vformat(plat::narrow(fmt), args));
}

// size counts the terminator: "abcdef" into 4 gives "abc" and returns 3. Zero must return first,
// since size - 1 would wrap around.
size_t copy_bounded(char* out, size_t size, std::string_view text) {
    if (size == 0) return 0;
    size_t n = std::min(size - 1, text.size());
    std::copy_n(text.data(), n, out);
    out[n] = '\0';
    return n;
}

size_t copy_bounded(char16_t* out, size_t size, std::u16string_view text) {
    if (size == 0) return 0;
    size_t n = std::min(size - 1, text.size());
    std::copy_n(text.data(), n, out);
    out[n] = u'\0';
    return n;
}

}  // namespace pm
