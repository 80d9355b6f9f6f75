/*
 * Edits paths and appends readable sizes and times in place; the appending helpers return the
 * string itself, so calls can be chained. Sizes, dates and counted distances go through format,
 * which ends in appendFormatted and its length limit. A relative time falls back to the full date
 * once it is past its limit. The const queries only read the text, and the file checks ask the
 * file system through statPath.
 */
#include "toolkit/str.h"

#include <algorithm>
#include <ctime>

#include "platform/fs.h"

namespace {

constexpr size_t kFormatLimit = 1024;

// The length check must come first: for a shorter text the unsigned subtraction would wrap and
// substr would throw.
bool endsWith(std::u16string_view text, std::u16string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Rounds up for n >= 0. Testing the remainder, rather than adding d - 1 first, cannot overflow:
// INT64_MAX over 1 GiB gives 8589934591 and a remainder, so 8589934592.
int64_t divideUp(int64_t n, int64_t d) {
    return n / d + (n % d != 0 ? 1 : 0);
}

// st holds a result only when this returns true.
bool statPath(const t_str& path, plat::fs::Status& st) {
    return !path.empty() && plat::fs::stat(path, st) == 0;
}

}  // namespace

t_str& t_str::appendPathPart(std::u16string_view part) {
    if (part.empty()) return *this;
    // empty() is tested first because back() needs at least one character.
    if (!empty() && back() != u'\\') push_back(u'\\');
    append(part);
    return *this;
}

t_str& t_str::appendSuffix(std::u16string_view part) {
    if (!endsWith(*this, part)) append(part);
    return *this;
}

t_str& t_str::joinParts(std::initializer_list<std::u16string_view> parts) {
    for (std::u16string_view p : parts) {
        if (!p.empty() && p.front() == u'.')
            appendSuffix(p);
        else
            appendPathPart(p);
    }
    return *this;
}

// The pointer leads into this string's own buffer, so it is valid only until the string changes or
// dies.
const char16_t* t_str::fileNamePart() const {
    size_t slash = rfind(u'\\');
    return c_str() + (slash == npos ? 0 : slash + 1);
}

const char16_t* t_str::extension() const {
    size_t dot = rfind(u'.');
    if (dot == npos) return nullptr;
    size_t slash = rfind(u'\\');
    // In "C:\d.x\f" the dot is at 4 and the last backslash at 6: the dot belongs to a folder, so
    // there is no extension.
    if (slash != npos && slash > dot) return nullptr;
    return c_str() + dot + 1;
}

bool t_str::isFile() const {
    plat::fs::Status st;
    return statPath(*this, st) && !(st.mode & 0x4000);
}

bool t_str::isDirectory() const {
    plat::fs::Status st;
    if (!statPath(*this, st)) return false;
    // A drive root is a folder whatever the file system says about it.
    if (size() == 3 && (*this)[1] == u':' && (*this)[2] == u'\\') return true;
    return (st.mode & 0x4000) != 0;
}

bool t_str::parentDirectory(t_str& out) const {
    size_t slash = rfind(u'\\');
    if (slash == npos || slash < 2) return false;
    // "C:\a" keeps the backslash after the drive colon: its parent is "C:\".
    size_t keep = (*this)[slash - 1] == u':' ? slash + 1 : slash;
    out.assign(*this, 0, keep);
    return true;
}

t_str& t_str::appendFormatted(const std::u16string& text) {
    append(text, 0, std::min(text.size(), kFormatLimit));
    return *this;
}

t_str& t_str::appendSizeText(int64_t bytes) {
    constexpr int64_t kMiB = 1048576, kGiB = 1073741824;
    if (bytes <= 0) return *this;
    // Beyond twice a unit the next one reads better; the design's MB rule,
    // carried on to GB for disks and large files.
    if (bytes > 2 * kGiB) return format(u"%I64i GB", divideUp(bytes, kGiB));
    if (bytes > 2 * kMiB) return format(u"%I64i MB", divideUp(bytes, kMiB));
    return format(u"%I64i KB", divideUp(bytes, 1024));
}

t_str& t_str::appendTimeText(int64_t seconds) {
    if (seconds == 0) return *this;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    // Fails when the year does not fit into tm; the string then stays as it was.
    if (!localtime_r(&t, &tm)) return *this;
    return format(u"%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
}

t_str& t_str::appendRelativeTimeText(int64_t seconds, int64_t limit) {
    return appendRelativeTimeText(seconds, limit, static_cast<int64_t>(std::time(nullptr)));
}

t_str& t_str::appendRelativeTimeText(int64_t seconds, int64_t limit, int64_t now) {
    if (seconds == 0) return *this;
    // 64-bit: a distance of more than 68 years must not wrap into "1分钟内".
    int64_t d = now >= seconds ? now - seconds : seconds - now;
    // A distance equal to the limit still gets the relative text.
    if (d > limit) return appendTimeText(seconds);
    const char16_t* when = seconds > now ? u"后" : u"前";
    // The tests give only lower bounds, so the largest unit must come first. From hours up, a unit
    // starts one second past twice its length, so its count is at least 2: 172800 seconds are 48
    // hours, 172801 are 2 days.
    if (d >= 63072001) return format(u"%I64i年%s", d / 31536000, when);
    if (d >= 5184001) return format(u"%I64i月%s", d / 2592000, when);
    if (d >= 172801) return format(u"%I64i天%s", d / 86400, when);
    if (d >= 7201) return format(u"%I64i小时%s", d / 3600, when);
    if (d >= 61) return format(u"%I64i分钟%s", d / 60, when);
    append(u"1分钟内");
    return *this;
}

t_str& t_str::convertSlashes() {
    for (char16_t& c : *this)
        if (c == u'/') c = u'\\';
    // Looks at the text after the slashes have turned: "\d\backup" has a backslash at index 2, so
    // "d" moves to the front and ":" follows it. "\long" has "o" there and keeps its form.
    if (size() == 2 || (size() >= 3 && (*this)[2] == u'\\')) {
        (*this)[0] = (*this)[1];
        (*this)[1] = u':';
    }
    return *this;
}
