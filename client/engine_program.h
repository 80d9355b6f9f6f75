// Where the engine program is, one rule for every program that starts it:
//
// 1. PELLOMAR_ENGINE, when set and not empty, names the program as a host
//    path. Tests use it to start a stand-in or the build's engine; nothing
//    else sets it.
// 2. "PellomarEngine" in the folder that the registry value "SetupDir" names
//    (HKEY_LOCAL_MACHINE "Software\Pellomar\Divavizozi", written by the
//    installation), a drive path ("C:\opt\pellomar") or a host path.
// 3. "PellomarEngine" beside this program.
//
// A SetupDir that names no place this host has is reported and passed over.
#pragma once

#include <optional>
#include <string>

namespace pm::client {

inline constexpr char kEngineVariable[] = "PELLOMAR_ENGINE";

// The engine program's host path; nothing (reported) when no rule gives one.
std::optional<std::string> engine_program();

}  // namespace pm::client
