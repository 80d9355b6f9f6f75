#include "engine/base/path.h"

#include <sys/stat.h>
#include <vector>

#include "platform/drives.h"
#include "platform/unicode.h"

namespace pm {

bool is_engine_form(std::u16string_view path) {
    return path.find(u'\\') == std::u16string_view::npos && path.find(u':') == std::u16string_view::npos;
}

int to_engine_path(std::u16string& path) {
    if (path.empty()) return -1;
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    if (path.size() >= 2 && path[1] == u':') {
        if (path[0] == u'/') return -1;
        if (path.size() > 2 && path[2] != u'/') return -1;  // "C:foo" is relative to a drive's cwd
        char16_t letter = path[0];
        if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
        path[0] = u'/';
        path[1] = letter;
    }
    return 0;
}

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
    std::vector<std::u16string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find(u'/', pos);
        if (end == std::u16string::npos) end = path.size();
        std::u16string part = path.substr(pos, end - pos);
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
        parts.push_back(std::move(part));
    }
    std::u16string out = absolute ? u"/" : u"";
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
    if (!name.empty() && to_engine_path(name, n, capacity) != 0) return -1;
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
    if (!is_engine_form(wide) || typed.empty() || typed[0] != '/') return wide;
    struct ::stat st;
    if (::stat(std::string(typed).c_str(), &st) == 0)
        if (auto native = plat::host_to_native(typed)) return *native;
    return wide;
}

}  // namespace pm
