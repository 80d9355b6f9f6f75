// The forms a path takes between a person, the windows and the engine.
//
// - The engine's form: "/E/" for a device root, "/C/docs/a.txt"; "/" is a
//   version's root and "/自动备份列表" the auto-backup list folder.
// - The form the windows keep (native): "E:\", "C:\docs\a.txt", "\" and
//   "\自动备份列表"; made from the engine's form by convert slashes.
// - What a person reads and types: host paths ("/home/ann/docs"), through
//   the platform's drive table.
//
// Pure but for the drive table (hostText, localNativePath) and the current
// folder (localNativePath). UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/str.h"

// The virtual folder that lists the subscriptions, in the engine's form.
inline constexpr std::u16string_view kAutoBackupFolder = u"/自动备份列表";
inline constexpr std::u16string_view kAutoBackupName = u"自动备份列表";

// A root or path from a window (native or engine form) in the engine's form,
// within the engine's 260 units. Empty when it cannot be: an empty text, a
// drive-relative one ("C:x") or one too long names nothing.
std::u16string engineForm(std::u16string_view path);
// A path of the engine's replies in the form the windows keep.
t_str shownForm(std::u16string_view enginePath);

// What a person reads for a path the windows keep: a path on a drive becomes
// the host path it names ("C:\home\ann" is "/home/ann", "C:" is "/", "E:\a" is
// the drive's folder and "/a"); a drive this host does not have, and paths
// without a drive ("\", "\自动备份列表"), stay as they are.
t_str hostText(std::u16string_view native);

// A local path a person typed or picked, as a full path in drive form
// ("C:\home\ann\docs"): a host path, absolute or relative to the current
// folder, or a path in drive form already. "." and ".." are resolved.
// Nothing when it names no place the drive table knows.
std::optional<t_str> localNativePath(std::u16string_view typed);
