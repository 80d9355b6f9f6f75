#include "client/paths.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "engine/base/path.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace pm::client {
namespace {

bool has_drive(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':';
}

bool is_letter(char16_t c) {
    return c >= u'A' && c <= u'Z';
}

// "/X" or "/X/...": a path of the engine's on a drive.
bool on_drive(std::u16string_view engine_path) {
    return engine_path.size() >= 2 && engine_path[0] == u'/' && is_letter(engine_path[1]) &&
           (engine_path.size() == 2 || engine_path[2] == u'/');
}

}  // namespace

std::optional<std::u16string> device_root(std::string_view typed) {
    std::u16string p = path_from_outside(typed);
    if (p.size() >= 2 && p[1] == u':') {
        char16_t l = p[0];
        if (l >= u'a' && l <= u'z') l = static_cast<char16_t>(l - u'a' + u'A');
        if (!is_letter(l)) return std::nullopt;
        return std::u16string{u'/', l, u'/'};
    }
    if (on_drive(p)) return std::u16string{u'/', p[1], u'/'};
    return std::nullopt;
}

std::optional<std::u16string> local_path(std::string_view typed) {
    std::string full(typed);
    // A relative path is relative to the current folder.
    if (!typed.empty() && typed[0] != '/' && !is_drive_path(plat::widen(typed))) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        full = std::string(cwd) + "/" + full;
    }
    std::u16string p = path_from_outside(full);
    std::u16string out;
    if (to_engine_path(p, out) != 0 || !on_drive(out) || clean_path(out) != 0) return std::nullopt;
    // "C:\x\" names the folder "C:\x", as "/x/" does.
    if (out.size() > 3 && out.back() == u'/') out.pop_back();
    return out;
}

std::optional<std::u16string> local_path(std::u16string_view typed) {
    if (typed.empty()) return std::nullopt;
    return local_path(plat::narrow(typed));
}

bool restore_target_taken(std::u16string_view local_path) {
    auto host = plat::native_to_host(local_path);
    if (!host) return false;
    std::error_code ec;
    auto type = std::filesystem::symlink_status(*host, ec).type();
    return type != std::filesystem::file_type::not_found &&
           type != std::filesystem::file_type::none;
}

std::u16string engine_form(std::u16string_view path) {
    std::u16string out;
    if (!path.empty() && path[0] == u'\\') {
        // "\" and "\name": the windows' places of no drive, which hold no
        // name of a person's.
        out.assign(path);
        for (char16_t& c : out)
            if (c == u'\\') c = u'/';
        return out.size() < kPathMax ? out : std::u16string();
    }
    if (to_engine_path(path, out) != 0) return {};
    return out;
}

std::u16string window_form(std::u16string_view engine_path) {
    if (engine_path == u"/") return u"\\";
    // A drive at a version's root is the row "C:"; what lies below it keeps
    // the engine's form, which holds every name as it is.
    if (engine_path.size() == 2 && on_drive(engine_path)) return {engine_path[1], u':'};
    return std::u16string(engine_path);
}

std::u16string_view last_name(std::u16string_view path) {
    const size_t cut = path.rfind(path.starts_with(u'/') ? u'/' : u'\\');
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

std::u16string host_text(std::u16string_view path) {
    if (!has_drive(path) && !on_drive(path)) return std::u16string(path);
    auto host = plat::native_to_host(path);
    if (!host) return std::u16string(path);
    return plat::widen(*host);
}

}  // namespace pm::client
