#include "desktop/kernal_paths.h"

#include "engine/base/path.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace {

bool hasDrive(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':';
}

bool isLetter(char16_t c) {
    return c >= u'A' && c <= u'Z';
}

}  // namespace

std::u16string engineForm(std::u16string_view path) {
    std::u16string out;
    if (!path.empty() && path[0] == u'\\') {
        // "\" and "\自动备份列表": the windows' names for places of no drive,
        // which hold no name of a person's.
        out.assign(path);
        for (char16_t& c : out)
            if (c == u'\\') c = u'/';
        return out.size() < pm::kPathMax ? out : std::u16string();
    }
    if (pm::to_engine_path(path, out) != 0) return {};
    return out;
}

t_str shownForm(std::u16string_view enginePath) {
    if (enginePath.starts_with(kAutoBackupFolder) || enginePath == u"/") {
        t_str shown(enginePath);
        for (char16_t& c : shown)
            if (c == u'/') c = u'\\';
        return shown;
    }
    // A drive at a version's root is the row "C:"; what lies below it keeps
    // the engine's form, which holds every name as it is.
    if (enginePath.size() == 2 && enginePath[0] == u'/' && isLetter(enginePath[1]))
        return t_str{enginePath[1], u':'};
    return t_str(enginePath);
}

std::u16string_view lastName(std::u16string_view path) {
    const size_t cut = path.rfind(path.starts_with(u'/') ? u'/' : u'\\');
    return cut == std::u16string_view::npos ? path : path.substr(cut + 1);
}

t_str hostText(std::u16string_view path) {
    const bool onDrive =
        hasDrive(path) || (path.size() >= 2 && path[0] == u'/' && isLetter(path[1]) &&
                           (path.size() == 2 || path[2] == u'/'));
    if (!onDrive) return t_str(path);
    auto host = plat::native_to_host(path);
    if (!host) return t_str(path);
    return t_str(plat::widen(*host));
}

std::optional<t_str> localEnginePath(std::u16string_view typed) {
    if (typed.empty()) return std::nullopt;
    // host_to_engine makes a relative path absolute against the current
    // folder and resolves "." and ".."; every name stays as typed.
    auto mapped = plat::host_to_engine(plat::narrow(typed));
    if (!mapped || mapped->size() < 2 || (*mapped)[0] != u'/' || !isLetter((*mapped)[1]))
        return std::nullopt;
    return t_str(std::move(*mapped));
}
