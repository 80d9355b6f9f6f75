// The forms a path takes between a person, the programs and the engine.
//
// - The engine's form: "/E/" for a device root, "/C/docs/a.txt"; "/" is a
//   version's root. Below the drive every "/" separates names and nothing
//   else does: "\" and ":" are parts of names ("/C/home/ann/log 10:30.txt").
// - The form the windows keep: device roots "E:\", a version's root "\",
//   their virtual folders "\name", and a drive at a version's root "C:";
//   every path below a drive stays in the engine's form, because a drive
//   form ("C:\docs") cannot carry a name holding "\".
// - What a person reads and types: host paths ("/home/ann/docs"), through
//   the platform's drive table; a drive path ("E:\docs") and the engine's
//   form are taken too.
//
// Pure but for the drive table, the current folder (local_path) and the
// file system (restore_target_taken).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::client {

// A device root as the engine takes it ("/E/") from "E:", "E:\", "/E/" or a
// folder of the host that is a drive's root. Nothing otherwise.
std::optional<std::u16string> device_root(std::string_view typed);

// A local path a person typed or picked, as a full path in the engine's form
// ("/C/home/ann/log 10:30.txt"): a host path (absolute, or relative to the
// current folder) with every name as it is, or a drive path. "." and ".."
// are resolved. Nothing when it names no place the drive table knows.
std::optional<std::u16string> local_path(std::string_view typed);
std::optional<std::u16string> local_path(std::u16string_view typed);

// One rule for what may be restored onto: a local path (engine form) is
// taken when anything is there, a file, a folder or a symbolic link, also a
// dangling one (which a restore would follow). A place that cannot be looked
// at counts as free: the engine refuses it then.
bool restore_target_taken(std::u16string_view local_path);

// A root or path in the windows' form (or the engine's) in the engine's
// form, within the engine's path limit. Empty when it cannot be: an empty
// text, a drive-relative one ("C:x") or one too long names nothing.
std::u16string engine_form(std::u16string_view path);
// A path of the engine's in the form the windows keep: "\\" for "/", "C:"
// for "/C", everything else as it is (a program's virtual folders are its
// own to show).
std::u16string window_form(std::u16string_view engine_path);

// The last name of a path the windows keep: after the last "/" of the
// engine's form, after the last "\" of the others; the whole text without.
std::u16string_view last_name(std::u16string_view path);

// What a person reads for a path the windows keep: a path on a drive becomes
// the host path it names ("/C/home/ann" is "/home/ann", "C:" is "/", "E:\" is
// the drive's folder); a drive this host does not have, and the virtual
// folders ("\", "\name"), stay as they are.
std::u16string host_text(std::u16string_view path);

}  // namespace pm::client
