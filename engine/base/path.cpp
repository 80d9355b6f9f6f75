#include "engine/base/path.h"

#include <sys/stat.h>

#include <vector>

#include "platform/drives.h"
#include "platform/unicode.h"

namespace pm {
namespace {

bool is_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// "X:" at the start: the drive form the engine itself writes ("E:\").
bool starts_with_drive(std::u16string_view p) {
    return p.size() >= 2 && is_letter(p[0]) && p[1] == u':';
}

// "X:..." becomes "/X..." with the letter in upper case; the caller has
// checked the form.
void drive_to_engine(std::u16string& path) {
    char16_t letter = path[0];
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    path[0] = u'/';
    path[1] = letter;
}

}  // namespace

bool is_drive_path(std::u16string_view p) {
    return starts_with_drive(p) && (p.size() == 2 || p[2] == u'\\' || p[2] == u'/');
}

#ifdef _WIN32

bool is_engine_form(std::u16string_view path) {
    return path.find(u'\\') == std::u16string_view::npos &&
           path.find(u':') == std::u16string_view::npos;
}

int to_engine_path(std::u16string& path) {
    if (path.empty()) return -1;
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    if (path.size() >= 2 && path[1] == u':') {
        if (path[0] == u'/') return -1;
        if (path.size() > 2 && path[2] != u'/') return -1;  // "C:foo" is relative to a drive's cwd
        drive_to_engine(path);
    }
    return 0;
}

#else

// Here a name may hold any character but "/" and the zero unit: "\" and ":"
// are parts of names, so a path is in drive form only when it begins with a
// drive ("E:\", as the engine writes device roots), and engine form otherwise.
bool is_engine_form(std::u16string_view path) {
    return !starts_with_drive(path);
}

int to_engine_path(std::u16string& path) {
    if (path.empty()) return -1;
    if (!starts_with_drive(path)) return 0;
    if (!is_drive_path(path)) return -1;  // "C:foo" is relative to a drive's cwd
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    drive_to_engine(path);
    return 0;
}

#endif

int to_engine_path(std::u16string_view src, std::u16string& out, size_t capacity) {
    if (capacity == 0 || src.size() > capacity - 1) return -1;
    out.assign(src);
    return to_engine_path(out);
}

int to_native_path(std::u16string& path) {
    if (path.empty()) return -1;
    if (!is_engine_form(path)) return 0;
    for (char16_t& c : path)
        if (c == u'/') c = u'\\';
    if (path.size() >= 2 && path[0] == u'\\' && (path.size() == 2 || path[2] == u'\\')) {
        path[0] = path[1];
        path[1] = u':';
    }
    if (path.size() >= 4 && path.back() == u'\\') path.pop_back();
    return 0;
}

int clean_path(std::u16string& path) {
    if (!is_engine_form(path)) return -1;
    bool absolute = !path.empty() && path[0] == u'/';
    bool trailing = path.size() > 1 && path.back() == u'/';
    std::vector<std::u16string_view> parts;
    std::u16string_view view(path);
    size_t pos = 0;
    while (pos <= view.size()) {
        size_t end = view.find(u'/', pos);
        if (end == std::u16string_view::npos) end = view.size();
        std::u16string_view part = view.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == u".") continue;
        if (part == u"..") {
            if (parts.empty()) {
                path = u"/";
                return -1;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::u16string out = absolute ? u"/" : u"";
    out.reserve(path.size() + 1);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += u'/';
        out += parts[i];
    }
    if (trailing && !parts.empty()) out += u'/';
    path = std::move(out);
    return 0;
}

int join_path(std::u16string& out, std::u16string_view folder, std::u16string_view name,
              bool trailing_slash, size_t capacity) {
    std::u16string f, n;
    if (!folder.empty() && to_engine_path(folder, f, capacity) != 0) return -1;
#ifdef _WIN32
    if (!name.empty() && to_engine_path(name, n, capacity) != 0) return -1;
#else
    // A name is taken as it is: "a:b" and "back\slash" are names here.
    if (name.size() >= capacity) return -1;
    n.assign(name);
#endif
    std::u16string result;
    if (!n.empty() && n[0] == u'/') {
        result = n;
    } else {
        result = f.empty() ? u"/" : f;
        if (result.back() != u'/') result += u'/';
        result += n;
    }
    if (clean_path(result) != 0) return -1;
    if (trailing_slash && (result.empty() || result.back() != u'/') && result.size() + 1 < capacity)
        result += u'/';
    if (result.size() >= capacity) return -1;
    out = std::move(result);
    return 0;
}

std::u16string path_from_outside(std::string_view typed) {
    std::u16string wide = plat::widen(typed);
#ifdef _WIN32
    // A drive path is a host path there: one inside a folder mapped to a
    // letter of its own is named by that letter.
    if (is_drive_path(wide))
        if (auto engine = plat::host_to_engine(typed)) return *engine;
#endif
    if (typed.empty() || typed[0] != '/') return wide;
#ifdef _WIN32
    if (!is_engine_form(wide)) return wide;
#endif
    // "/E" and "/E/...": the engine's form, unless the host has such a path;
    // any other absolute path is a host path, existing or not (a restore's
    // target).
    bool engine_like = typed.size() >= 2 && typed[1] >= 'A' && typed[1] <= 'Z' &&
                       (typed.size() == 2 || typed[2] == '/');
    struct ::stat st;
    if (!engine_like || ::stat(std::string(typed).c_str(), &st) == 0)
        if (auto engine = plat::host_to_engine(typed)) return *engine;
    return wide;
}

}  // namespace pm
