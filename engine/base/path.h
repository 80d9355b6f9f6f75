// The engine's path space. Inside the engine every path is UTF-16 with "/"
// separators and the drive letter as first component (/C/Users/a.txt; a
// device root is /E/; "/" alone names the list of drives). The engine writes
// device roots in drive form too (E:\).
//
// Which form a path is in: on Windows a path holding "\" or ":" is native.
// Elsewhere a name may hold any character but "/" and the zero unit, so only
// a path that begins with a drive ("E:", then its end or a separator) is in
// drive form; every other path is in engine form, taken as it is.
//
// Pure functions but the last; thread-safe. Paths hold at most kPathMax units
// including the terminating zero, so at most kPathMax - 1 units of text: as
// long as an index entry can record (its 12-bit length). A single name holds
// at most kMaxNameUnits (engine/store/tree.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pm {

inline constexpr size_t kPathMax = 4096;

bool is_engine_form(std::u16string_view path);
// "X:" followed by its end or a separator ("E:", "E:\\x"): a drive path,
// never a name that merely holds a colon.
bool is_drive_path(std::u16string_view path);

// In place: a drive path "X:..." becomes "/X..." (drive letter upper case,
// "\" becoming "/"; on Windows "\" anywhere). Fails (-1) for an empty path
// and a drive-relative "C:foo" (on Windows also "/X:").
int to_engine_path(std::u16string& path);
// The copying variant: fails when the source needs capacity units or more.
int to_engine_path(std::u16string_view src, std::u16string& out, size_t capacity = kPathMax);

// In place: a native path stays as it is; otherwise "/" becomes "\", "/X/..."
// becomes "X:\...", and a trailing "\" goes when at least 4 units remain
// (so "X:\" keeps it). Fails for an empty path.
int to_native_path(std::u16string& path);

// In place, engine form only: drops "." components, lets ".." remove the one
// before it; going above the first component leaves "/" and fails.
int clean_path(std::u16string& path);

// folder + "/" + name in engine form, cleaned; a name starting with "/" is
// taken alone. Outside Windows the name is taken as it is ("a:b", "x\y"). A trailing "/" is added
// when wanted and room is left. Fails when the result needs capacity units or more.
int join_path(std::u16string& out, std::u16string_view folder, std::u16string_view name,
              bool trailing_slash = false, size_t capacity = kPathMax);

// A path a person typed (command line): drive form ("E:\\") and engine form
// ("/E/") stay as they are; a host path ("/media/stick", "/home/ann/new") is
// turned into engine form ("/E", "/C/home/ann/new") through the drive table.
// "/E/..." is a host path only when the host has it.
// Looks at the host file system and the drive table, unlike the rest here.
std::u16string path_from_outside(std::string_view typed);

}  // namespace pm
