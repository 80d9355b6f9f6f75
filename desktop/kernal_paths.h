// The forms a path takes between a person, the windows and the engine.
//
// - The engine's form: "/E/" for a device root, "/C/docs/a.txt"; "/" is a
//   version's root and "/自动备份列表" the auto-backup list folder. Below the
//   drive every "/" separates names and nothing else does: "\" and ":" are
//   parts of names ("/C/home/ann/log 10:30.txt").
// - The form the windows keep: device roots "E:\", a version's root "\", the
//   auto-backup list folder "\自动备份列表" and a drive at a version's root
//   "C:", as designed; every path below a drive stays in the engine's form
//   ("/C/docs/a.txt"), because a drive form ("C:\docs") cannot carry a name
//   holding "\".
// - What a person reads and types: host paths ("/home/ann/docs"), through
//   the platform's drive table.
//
// Pure but for the drive table (hostText, localEnginePath) and the current
// folder (localEnginePath). UI thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "toolkit/str.h"

// The virtual folder that lists the subscriptions, in the engine's form.
inline constexpr std::u16string_view kAutoBackupFolder = u"/自动备份列表";
inline constexpr std::u16string_view kAutoBackupName = u"自动备份列表";

// A root or path from a window (either form) in the engine's form, within
// the engine's path limit. Empty when it cannot be: an empty text, a
// drive-relative one ("C:x") or one too long names nothing.
std::u16string engineForm(std::u16string_view path);
// A path of the engine's replies in the form the windows keep.
t_str shownForm(std::u16string_view enginePath);

// The last name of a path the windows keep: after the last "/" of the
// engine's form, after the last "\" of the others; the whole text without.
std::u16string_view lastName(std::u16string_view path);

// What a person reads for a path the windows keep: a path on a drive becomes
// the host path it names ("/C/home/ann" is "/home/ann", "C:" is "/", "E:\" is
// the drive's folder); a drive this host does not have, and the virtual
// folders ("\", "\自动备份列表"), stay as they are.
t_str hostText(std::u16string_view path);

// A local path a person typed or picked, a host path (absolute, or relative
// to the current folder) taken as it is, as a full path in the engine's form
// ("/C/home/ann/log 10:30.txt"). "." and ".." are resolved. Nothing when it
// names no place the drive table knows.
std::optional<t_str> localEnginePath(std::u16string_view typed);
