#include "desktop/kernal_paths.h"

#include "engine/base/path.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace {

bool hasDrive(std::u16string_view path) {
    return path.size() >= 2 && path[1] == u':';
}

}  // namespace

std::u16string engineForm(std::u16string_view path) {
    std::u16string out;
    if (pm::to_engine_path(path, out) != 0) return {};
    return out;
}

t_str shownForm(std::u16string_view enginePath) {
    t_str shown(enginePath);
    shown.convertSlashes();
    return shown;
}

t_str hostText(std::u16string_view native) {
    if (!hasDrive(native)) return t_str(native);
    auto host = plat::native_to_host(native);
    if (!host) return t_str(native);
    return t_str(plat::widen(*host));
}

std::optional<t_str> localNativePath(std::u16string_view typed) {
    if (typed.empty()) return std::nullopt;
    std::u16string native;
    if (hasDrive(typed)) {
        native = typed;
    } else {
        // host_to_native makes a relative path absolute against the current folder.
        auto mapped = plat::host_to_native(plat::narrow(typed));
        if (!mapped) return std::nullopt;
        native = *mapped;
    }
    // Resolved in the engine's form, where "." and ".." are plain parts; as
    // on a drive of its own, ".." at the root stays at the root.
    if (pm::to_engine_path(native) != 0 || native.size() < 2 || native[0] != u'/' ||
        native[1] < u'A' || native[1] > u'Z')
        return std::nullopt;
    const char16_t letter = native[1];
    if (pm::clean_path(native) != 0 && native != u"/") return std::nullopt;  // a ":" inside
    if (native.size() < 2) native = std::u16string{u'/', letter};
    if (pm::to_native_path(native) != 0) return std::nullopt;
    if (native.size() == 2) native += u'\\';  // "C:" alone is the drive's root
    return t_str(std::move(native));
}
