// File access on native paths ("E:\a\b"), mapped through the drive table.
// The single seam through which the engine reaches files. Each call returns -1
// with errno set on failure and never prints. Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"

#ifdef _WIN32
#include <fcntl.h>
// The open flags the engine passes that the Windows C runtime does not
// define, so the same calls compile on both systems; open below gives them
// their meaning. Values above the runtime's own (0x40000 and below).
#ifndef O_CLOEXEC
#define O_CLOEXEC O_NOINHERIT  // the same thing: not passed to children
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0x01000000
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0x02000000
#endif
#ifndef O_DIRECT
#define O_DIRECT 0x04000000
#endif
#endif

namespace plat::fs {

// What a path names, beyond folders and regular files: a backup must say
// which of the rest it leaves out.
enum class Kind : uint8_t { file, folder, symlink, pipe, socket, device, other };

struct Status {
    uint16_t mode = 0;  // 0x4000 folder, 0x8000 regular file, plus permission bits
    int64_t size = 0;
    int64_t mtime = 0;  // seconds since 1970
    Kind kind = Kind::other;
};

int stat(std::u16string_view native, Status& out);
// As stat, but a symbolic link is reported as itself (neither folder nor file).
int lstat(std::u16string_view native, Status& out);
// flags and mode as for POSIX open(); descriptors are close-on-exec.
int open(std::u16string_view native, int flags, int mode);
ssize_t read(int fd, void* buf, size_t n);
int fstat(int fd, Status& out);
// Moves to an absolute offset; the new offset, or -1.
int64_t seek(int fd, int64_t offset);
ssize_t write(int fd, const void* buf, size_t n);
// Writes at an absolute offset without moving the file's own; threads may
// write different parts of one file at once.
ssize_t pwrite(int fd, const void* buf, size_t n, int64_t offset);
int fsync(int fd);
int close(int fd);
// Transfers around the system's file cache, for content written once and
// read rarely (object files): it need not crowd out the user's cached files,
// and where copying into the cache is dear (virtual machines) it is the
// larger part of writing. While on, buffers, offsets and lengths must be
// multiples of kUncachedAlign. Switches a descriptor on or off; -1 with
// EINVAL where its file system has no such path (the descriptor then stays
// as it was).
inline constexpr size_t kUncachedAlign = 4096;
int set_uncached(int fd, bool on);
// Sets an open file's permission bits (07777) and its access and
// modification times to mtime (seconds since 1970), as a restore leaves it.
int set_mode(int fd, int mode);
int set_mtime(int fd, int64_t mtime);
// The same for a path (a folder); a symbolic link is never followed.
int set_mode_at(std::u16string_view native, int mode);
int set_mtime_at(std::u16string_view native, int64_t mtime);
// The permission bits this process takes away from files it creates (the
// umask), read without changing it.
int creation_mask();
// A descriptor from open, closed through close when its owner goes.
using Fd = UniqueFd<close>;
int rename(std::u16string_view from, std::u16string_view to);
// Swaps two existing paths (files or folders) in one step, so neither is ever
// missing. Fails with EINVAL (or ENOSYS) where the file system cannot.
int exchange(std::u16string_view a, std::u16string_view b);
// Hard link; used to keep the previous content of a file without copying it.
int link(std::u16string_view from, std::u16string_view to);
int unlink(std::u16string_view native);
int mkdir(std::u16string_view native, int mode);
int rmdir(std::u16string_view native);
// Flushes a folder's entries (after a rename into it).
int sync_dir(std::u16string_view native);
// Flushes everything written to the volume holding a path: the barrier that
// makes objects durable before an index or a head names them.
int sync_volume(std::u16string_view native);
// Bytes available to this user and total bytes of the volume holding a path.
int space(std::u16string_view native, uint64_t& available, uint64_t& total);
// Gives a folder the hidden attribute where its file system has one (FAT);
// elsewhere does nothing and succeeds.
int set_hidden(std::u16string_view native);
// Takes every write permission away (read_only) or gives the owner write
// permission back, as the read-only attribute does elsewhere.
int set_read_only(std::u16string_view native, bool read_only);
// The folder for temporary files (TMPDIR, else /tmp; on Windows the
// system's, TMP or TEMP) in native form, or
// nothing (errno set) when no drive holds it.
std::optional<std::u16string> temp_folder();

class Listing {
  public:
    virtual ~Listing() = default;
    // Next entry name (including "." and ".."); false at the end.
    virtual bool next(std::u16string& name) = 0;
    // lstat of an entry of this folder by its name: the kernel looks up one
    // name instead of walking the whole path again.
    virtual int lstat_entry(std::u16string_view name, Status& out) = 0;
};
std::unique_ptr<Listing> open_listing(std::u16string_view native);

// Test seam for fault injection: when set, the hook runs before every
// operation that touches a file; a non-zero result fails that operation with
// the result as errno, without doing it. Not for production use.
enum class Op {
    open,
    read,
    write,
    fsync,
    close,
    rename,
    link,
    unlink,
    mkdir,
    rmdir,
    stat,
    list,
    exchange
};
using FaultHook = int (*)(Op op);
void set_fault_hook(FaultHook hook);

}  // namespace plat::fs
