// File access for the engine: every call takes a path in engine or native
// form, turns it into the form the platform takes (native on Windows, the
// path as it is elsewhere; failing with ENAMETOOLONG when it needs kPathMax
// units or more, EINVAL when it cannot be converted) and reaches the file
// through the platform's drive table. Like the system calls they wrap,
// these return -1 with errno set and print nothing, except remove-tree, which
// reports each entry it cannot remove and goes on. Thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace pm {

using FileStatus = plat::fs::Status;
inline constexpr uint16_t kModeFolder = 0x4000;
inline constexpr uint16_t kModeFile = 0x8000;

// The platform's form of a path, checked against the length limit.
int native_path(std::u16string_view path, std::u16string& native);

int sh_stat(std::u16string_view path, FileStatus& out);
// A symbolic link is reported as itself, never as what it points to.
int sh_lstat(std::u16string_view path, FileStatus& out);
int sh_open(std::u16string_view path, int flags, int mode);
// Replaces an existing target.
int sh_rename(std::u16string_view from, std::u16string_view to);
// A plain rename: an existing file (or empty folder) at the target is
// replaced in one step where the system does so; nothing is removed first.
int sh_move(std::u16string_view from, std::u16string_view to);
// Swaps two existing paths in one step; EINVAL or ENOSYS where the file
// system cannot.
int sh_exchange(std::u16string_view a, std::u16string_view b);
int sh_link(std::u16string_view from, std::u16string_view to);
int sh_unlink(std::u16string_view path);
int sh_rmdir(std::u16string_view path);
int sh_mkdir(std::u16string_view path, int mode = 0700);
// Makes every missing folder along the path, then the path itself; only the
// last step's failure counts.
int sh_mkdirs(std::u16string_view path, int mode = 0700);
// Removes a folder and everything in it. Symbolic links inside are deleted,
// never followed, so nothing outside the folder is touched.
int sh_remove_tree(std::u16string_view path);
// A folder as a tree, anything else deleted.
int sh_remove(std::u16string_view path);
// A folder's (or file's) permission bits and modification time, as a
// restore leaves them; a symbolic link is never followed.
int sh_set_mode(std::u16string_view path, int mode);
int sh_set_mtime(std::u16string_view path, int64_t mtime);
int sh_sync_dir(std::u16string_view path);
// Flushes everything written to the volume holding the path.
int sh_sync_volume(std::u16string_view path);

// Folder listing. "/" lists the drive roots present ("/C/", "/E/", ...);
// any other folder gives its entries as the file system orders them,
// including "." and "..".
class ShListing {
  public:
    virtual ~ShListing() = default;
    virtual bool next(std::u16string& name) = 0;
    // lstat of an entry by its name, relative to the open folder.
    virtual int lstat_entry(std::u16string_view name, FileStatus& out) = 0;
};
std::unique_ptr<ShListing> sh_opendir(std::u16string_view path);

}  // namespace pm
