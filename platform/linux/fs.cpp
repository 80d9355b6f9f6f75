/*
 * Performs file system work through Linux calls for callers that pass UTF-16 paths. Single-path
 * functions other than open_listing go through with_host, which first asks faulted whether the
 * operation must fail, then converts the path and runs a lambda on the host string; functions
 * taking two paths follow the same order themselves. Stat results pass through fill_status, which
 * turns them into a Status. Failed operations return -1, or null for a listing.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "platform/drives.h"
#include "platform/fs_fault.h"
#include "platform/unicode.h"

namespace plat::fs {
namespace {

int fill_status(const struct stat& st, Status& out) {
    // Only the folder bit, the regular-file bit and the nine permission bits survive: a regular
    // file with 0644 becomes 0x81A4, a folder with 0755 becomes 0x41ED. Set-id and sticky bits are
    // dropped, and a link or device carries no type bit here, so kind is what tells those apart.
    out.mode = static_cast<uint16_t>((S_ISDIR(st.st_mode) ? 0x4000 : 0) |
                                     (S_ISREG(st.st_mode) ? 0x8000 : 0) | (st.st_mode & 0777));
    out.size = static_cast<int64_t>(st.st_size);
    out.mtime = static_cast<int64_t>(st.st_mtime);
    out.kind = S_ISREG(st.st_mode)                            ? Kind::file
               : S_ISDIR(st.st_mode)                          ? Kind::folder
               : S_ISLNK(st.st_mode)                          ? Kind::symlink
               : S_ISFIFO(st.st_mode)                         ? Kind::pipe
               : S_ISSOCK(st.st_mode)                         ? Kind::socket
               : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? Kind::device
                                                              : Kind::other;
    return 0;
}

// The converted string lives only until f returns, so f must not keep the pointer. A fault or a
// failed conversion returns -1 without running f.
template <typename F>
int with_host(std::u16string_view native, Op op, F&& f) {
    if (faulted(op)) return -1;
    auto host = native_to_host(native);
    if (!host) return -1;
    return f(host->c_str());
}

// Owns the DIR stream from construction and closes it once, hence no copying.
class DirListing final : public Listing {
  public:
    explicit DirListing(DIR* d) : dir_(d) {}
    ~DirListing() override { closedir(dir_); }
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
    bool next(std::u16string& name) override {
        // readdir returns null both at the end and on error, and leaves errno alone at the end;
        // clearing it first lets a caller tell the two apart after false.
        errno = 0;
        dirent* e = readdir(dir_);
        if (!e) return false;
        name = widen(e->d_name);
        return true;
    }
    int lstat_entry(std::u16string_view name, Status& out) override {
        if (faulted(Op::stat)) return -1;
        std::string n = narrow(name);
        if (n.empty() || n.find('/') != std::string::npos) {
            errno = EINVAL;  // a name, never a path
            return -1;
        }
        struct stat st;
        // Resolves the name against the open folder, not its path, so it still finds the entry if
        // the folder has been renamed meanwhile. A link is described itself, not its target.
        return ::fstatat(dirfd(dir_), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
                   ? -1
                   : fill_status(st, out);
    }

  private:
    DIR* dir_;
};

}  // namespace

// Follows links, so a dangling link fails here while lstat succeeds on it.
int stat(std::u16string_view native, Status& out) {
    return with_host(native, Op::stat, [&](const char* p) {
        struct stat st;
        return ::stat(p, &st) != 0 ? -1 : fill_status(st, out);
    });
}

int lstat(std::u16string_view native, Status& out) {
    return with_host(native, Op::stat, [&](const char* p) {
        struct stat st;
        return ::lstat(p, &st) != 0 ? -1 : fill_status(st, out);
    });
}

int open(std::u16string_view native, int flags, int mode) {
    // O_CLOEXEC is added to whatever the caller asks, so a program started by exec does not
    // inherit the descriptor. The mode counts only when the flags can create a file.
    return with_host(native, Op::open,
                     [&](const char* p) { return ::open(p, flags | O_CLOEXEC, mode); });
}

ssize_t read(int fd, void* buf, size_t n) {
    return faulted(Op::read) ? -1 : ::read(fd, buf, n);
}
int fstat(int fd, Status& out) {
    if (faulted(Op::stat)) return -1;
    struct stat st;
    return ::fstat(fd, &st) != 0 ? -1 : fill_status(st, out);
}

// Offsets count from the start of the file. A fault set for reads fails the seek as well.
int64_t seek(int fd, int64_t offset) {
    if (faulted(Op::read)) return -1;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}

ssize_t write(int fd, const void* buf, size_t n) {
    return faulted(Op::write) ? -1 : ::write(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, int64_t offset) {
    return faulted(Op::write) ? -1 : ::pwrite(fd, buf, n, static_cast<off_t>(offset));
}
int fsync(int fd) {
    return faulted(Op::fsync) ? -1 : ::fsync(fd);
}
int set_mode(int fd, int mode) {
    // Unlike fill_status, this keeps the set-id and sticky bits (07000) when the caller passes
    // them.
    return ::fchmod(fd, static_cast<mode_t>(mode & 07777));
}

int set_mtime(int fd, int64_t mtime) {
    // The first entry is the access time, the second the modification time; both get the same
    // whole second.
    struct timespec t[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    return ::futimens(fd, t);
}

int set_mode_at(std::u16string_view native, int mode) {
    return with_host(native, Op::stat, [&](const char* p) {
        struct stat st;
        // chmod follows links, so without this check the mode would land on the link's target.
        if (::lstat(p, &st) != 0) return -1;
        if (S_ISLNK(st.st_mode)) return 0;  // a link has no mode of its own here
        return ::chmod(p, static_cast<mode_t>(mode & 07777));
    });
}

int set_mtime_at(std::u16string_view native, int64_t mtime) {
    return with_host(native, Op::stat, [&](const char* p) {
        struct timespec t[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        // The flag puts the time on a link itself, leaving its target untouched.
        return ::utimensat(AT_FDCWD, p, t, AT_SYMLINK_NOFOLLOW);
    });
}

// Worked out on the first call and kept, so a later umask change in the process is not seen. A
// status line holding 0022 is read as octal and gives 18.
int creation_mask() {
    // umask() can only be read by setting it, which races with every other
    // thread creating files; the kernel shows it here instead.
    static const int mask = [] {
        FILE* f = ::fopen("/proc/self/status", "re");
        int m = -1;
        if (f) {
            char line[256];
            while (::fgets(line, sizeof line, f))
                if (sscanf(line, "Umask: %o", &m) == 1) break;
            ::fclose(f);
        }
        if (m < 0) {
            mode_t old = ::umask(022);  // an old kernel: read it once, early
            ::umask(old);
            m = static_cast<int>(old);
        }
        return m & 0777;
    }();
    return mask;
}

int set_uncached(int fd, bool on) {
    // F_SETFL replaces the whole set of status flags, so the current ones are read first to keep
    // others, such as O_APPEND.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    // File systems without direct I/O (tmpfs before 6.6, many FUSE ones)
    // refuse the flag here, before any transfer.
    return ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT);
}
int close(int fd) {
    // The descriptor is closed even when the fault says the close failed, as
    // a real close that fails still releases it.
    bool fail = faulted(Op::close);
    int r = ::close(fd);
    if (fail) return -1;
    return r;
}

// Replaces an existing file at the target in one step; across file systems it fails with EXDEV.
int rename(std::u16string_view from, std::u16string_view to) {
    if (faulted(Op::rename)) return -1;
    auto a = native_to_host(from);
    auto b = native_to_host(to);
    if (!a || !b) return -1;
    return ::rename(a->c_str(), b->c_str());
}

// Swaps two existing paths atomically, so neither name is ever absent. Fails if either is missing
// or the file system lacks the operation.
int exchange(std::u16string_view a, std::u16string_view b) {
    if (faulted(Op::exchange)) return -1;
    auto x = native_to_host(a);
    auto y = native_to_host(b);
    if (!x || !y) return -1;
    return ::renameat2(AT_FDCWD, x->c_str(), AT_FDCWD, y->c_str(), RENAME_EXCHANGE);
}

// Makes a hard link. Unlike rename it never replaces: an existing target fails with EEXIST.
int link(std::u16string_view from, std::u16string_view to) {
    if (faulted(Op::link)) return -1;
    auto a = native_to_host(from);
    auto b = native_to_host(to);
    if (!a || !b) return -1;
    return ::link(a->c_str(), b->c_str());
}

int unlink(std::u16string_view native) {
    return with_host(native, Op::unlink, [](const char* p) { return ::unlink(p); });
}

int mkdir(std::u16string_view native, int mode) {
    return with_host(native, Op::mkdir,
                     [&](const char* p) { return ::mkdir(p, static_cast<mode_t>(mode)); });
}

int rmdir(std::u16string_view native) {
    return with_host(native, Op::rmdir, [](const char* p) { return ::rmdir(p); });
}

// Flushes the folder's own entries, which syncing a file does not guarantee; a new or renamed name
// needs this to survive a crash.
int sync_dir(std::u16string_view native) {
    return with_host(native, Op::fsync, [](const char* p) {
        plat::Fd fd(::open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return -1;
        return ::fsync(fd.get());
    });
}

std::unique_ptr<Listing> open_listing(std::u16string_view native) {
    if (faulted(Op::list)) return nullptr;
    auto host = native_to_host(native);
    if (!host) return nullptr;
    DIR* d = opendir(host->c_str());
    if (!d) return nullptr;
    // The listing takes over the stream and closes it when destroyed.
    return std::make_unique<DirListing>(d);
}

// Flushes the whole file system that holds the path, not just the one file.
int sync_volume(std::u16string_view native) {
    return with_host(native, Op::fsync, [](const char* p) {
        plat::Fd fd(::open(p, O_RDONLY | O_CLOEXEC));
        if (!fd) return -1;
        return ::syncfs(fd.get());
    });
}

int space(std::u16string_view native, uint64_t& available, uint64_t& total) {
    return with_host(native, Op::stat, [&](const char* p) {
        struct statvfs sv;
        if (::statvfs(p, &sv) != 0) return -1;
        // f_bavail leaves out blocks reserved for root, so this can be less than the free space.
        // Counts are in f_frsize units: 1000 blocks of 4096 give 4096000 bytes. Widening before
        // the multiplication keeps it in 64 bits.
        available = static_cast<uint64_t>(sv.f_bavail) * sv.f_frsize;
        total = static_cast<uint64_t>(sv.f_blocks) * sv.f_frsize;
        return 0;
    });
}

int set_hidden(std::u16string_view native) {
    return with_host(native, Op::stat, [](const char* p) {
        struct statfs sf;
        if (::statfs(p, &sf) != 0) return -1;
        // FAT keeps a hidden attribute; the kernel's exFAT driver may take the
        // same request. Elsewhere (and through FUSE) there is no such thing.
        constexpr long kExfatMagic = 0x2011BAB0;
        if (sf.f_type != MSDOS_SUPER_MAGIC && sf.f_type != kExfatMagic) return 0;
        plat::Fd fd(::open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return -1;
        uint32_t attrs = 0;
        int r = ioctl(fd.get(), FAT_IOCTL_GET_ATTRIBUTES, &attrs);
        // The other attributes are read and written back unchanged; an entry already hidden needs
        // no write.
        if (r == 0 && !(attrs & ATTR_HIDDEN)) {
            attrs |= ATTR_HIDDEN;
            r = ioctl(fd.get(), FAT_IOCTL_SET_ATTRIBUTES, &attrs);
        }
        // A driver that does not know the request counts as success, like a file system with no
        // hidden attribute.
        if (r != 0 && (errno == ENOTTY || errno == EINVAL)) return 0;
        return r;
    });
}

int set_read_only(std::u16string_view native, bool read_only) {
    return with_host(native, Op::stat, [&](const char* p) {
        struct stat st;
        if (::stat(p, &st) != 0) return -1;
        mode_t mode = st.st_mode & 07777;
        // Read-only clears write for everyone, but undoing it restores only the owner's: 0664
        // becomes 0444, then 0644.
        return ::chmod(p, read_only ? mode & ~mode_t{0222} : mode | S_IWUSR);
    });
}

std::optional<std::u16string> temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return host_to_native(tmp && *tmp ? tmp : "/tmp");
}

}  // namespace plat::fs
