// The path forms of the windows (client/paths.h says which and why), in the
// toolkit's text, and the one virtual folder of the desktop client: the
// auto-backup list folder, which lists the subscriptions.
//
// Pure but for the drive table (hostText, localEnginePath) and the current
// folder (localEnginePath). UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/paths.h"
#include "toolkit/str.h"

// The virtual folder that lists the subscriptions, in the engine's form.
inline constexpr std::u16string_view kAutoBackupFolder = u"/自动备份列表";
inline constexpr std::u16string_view kAutoBackupName = u"自动备份列表";

// A root or path from a window (either form) in the engine's form; empty
// when it names nothing.
inline std::u16string engineForm(std::u16string_view path) {
    return pm::client::engine_form(path);
}
// A path of the engine's replies in the form the windows keep.
inline t_str shownForm(std::u16string_view enginePath) {
    if (!enginePath.starts_with(kAutoBackupFolder))
        return t_str(pm::client::window_form(enginePath));
    t_str shown(enginePath);
    for (char16_t& c : shown)
        if (c == u'/') c = u'\\';
    return shown;
}
inline std::u16string_view lastName(std::u16string_view path) {
    return pm::client::last_name(path);
}
// What a person reads for a path the windows keep.
inline t_str hostText(std::u16string_view path) {
    return t_str(pm::client::host_text(path));
}
// A local path a person typed or picked as a full path in the engine's form.
inline std::optional<t_str> localEnginePath(std::u16string_view typed) {
    auto p = pm::client::local_path(typed);
    if (!p) return std::nullopt;
    return t_str(std::move(*p));
}
