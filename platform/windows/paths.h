// Native paths of the programs to the Windows paths the file calls take.
// Internal to platform/windows: drives.cpp maps, fs.cpp calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat::win {

// The Windows path a native path ("E:\a", "/E/a") names: a letter given to a
// folder by PELLOMAR_DRIVES becomes that folder, "." and ".." are resolved
// lexically, never above the drive's root. Relative paths and paths with no
// drive stay as they are. Fails (ENOENT) for a drive that is not present and
// (EINVAL) for a name Windows cannot hold: a ":" would name a stream of the
// file, a "\" in an engine-form name another folder.
std::optional<std::wstring> windows_path(std::u16string_view native);

}  // namespace plat::win
