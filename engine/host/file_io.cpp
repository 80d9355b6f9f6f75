/*
 * Moves whole buffers between memory and files on top of single system calls that may transfer
 * less than asked. One loop serves reading, writing and writing at an offset; the uncached
 * variants use it for what cannot go around the file cache, and file_md5 feeds its hash from it.
 * Opening with missing folders and picking a temporary name go through the sh_ calls. Descriptors
 * passed in stay open and belong to the caller.
 */
#include "engine/host/file_io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/host/file_access.h"
#include "platform/crypto.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace pm {

int open_create_dirs(std::u16string_view path, int flags, int mode) {
    if (flags == 0) flags = O_WRONLY | O_CREAT | O_TRUNC;
    // Group and other bits are dropped: mode 0755 gives 0700, and 0644 gives 0600.
    int perm = 0600 | (mode & 0100);
    int fd = sh_open(path, flags, perm);
    if (fd >= 0 || errno != ENOENT) return fd;
#ifdef _WIN32
    size_t cut = path.find_last_of(u"/\\");
#else
    // In engine form a "\" may be part of a name, so only "/" separates folders there.
    size_t cut = is_engine_form(path) ? path.rfind(u'/') : path.find_last_of(u"/\\");
#endif
    // No separator, or only the leading one, means there is no folder to make; errno is still
    // ENOENT from the open.
    if (cut == std::u16string_view::npos || cut == 0) return -1;
    // The result is ignored because the second open fails with its own errno if a folder is still
    // missing.
    sh_mkdirs(path.substr(0, cut), 0700);
    return sh_open(path, flags, perm);
}

namespace {

// Moves n bytes with op (a read or a write), retrying interrupted calls.
template <typename Op>
ssize_t transfer_all(int fd, char* p, size_t n, Op op) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = op(fd, p + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            // Bytes already moved win over the error, so callers must compare the count with n and
            // not only test for -1.
            return done ? static_cast<ssize_t>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t read_all(int fd, void* buf, size_t n) {
    return transfer_all(fd, static_cast<char*>(buf), n,
                        [](int f, char* p, size_t k) { return plat::fs::read(f, p, k); });
}

ssize_t write_all(int fd, const void* buf, size_t n) {
    return transfer_all(fd, const_cast<char*>(static_cast<const char*>(buf)), n,
                        [](int f, char* p, size_t k) { return plat::fs::write(f, p, k); });
}

ssize_t pwrite_all(int fd, const void* buf, size_t n, int64_t offset) {
    return transfer_all(
        fd, const_cast<char*>(static_cast<const char*>(buf)), n, [&](int f, char* p, size_t k) {
            // transfer_all passes a moving pointer, and its distance from buf is what has been
            // written so far. With offset 100 and 30 bytes done, the next write goes to 130.
            return plat::fs::pwrite(f, p, k, offset + (p - static_cast<const char*>(buf)));
        });
}

namespace {

bool aligned(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % plat::fs::kUncachedAlign == 0;
}

}  // namespace

ssize_t write_all_uncached(int fd, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    // Only whole multiples go around the cache. With an alignment of 4096, n = 10000 gives a head
    // of 8192 and leaves 1808 for the cached write; an unaligned buffer gives 0.
    size_t head = aligned(p) ? n - n % plat::fs::kUncachedAlign : 0;
    size_t done = 0;
    if (head && plat::fs::set_uncached(fd, true) == 0) {
        errno = 0;
        ssize_t r = write_all(fd, p, head);
        int err = errno;
        // While the flag may still be on, the unaligned rest could be refused, so the count so far
        // is returned and nothing more is written.
        if (plat::fs::set_uncached(fd, false) != 0) return r > 0 ? r : -1;
        // Refused before any byte (a file system that takes the flag but
        // not these lengths): everything goes through the cache.
        if (r < 0 && err != EINVAL) {
            errno = err;
            return -1;
        }
        if (r > 0) done = static_cast<size_t>(r);
    }
    // Continues where the uncached part stopped, be that after the head, partway through it or at
    // the very start.
    ssize_t r = write_all(fd, p + done, n - done);
    if (r < 0) return done ? static_cast<ssize_t>(done) : -1;
    return static_cast<ssize_t>(done + static_cast<size_t>(r));
}

ssize_t read_all_uncached(int fd, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    if (!n || !aligned(p) || plat::fs::set_uncached(fd, true) != 0) return read_all(fd, buf, n);
    // The request is rounded up to a whole multiple, so more than n bytes may arrive in buf; the
    // count returned is cut back to n.
    size_t want = uncached_room(n);
    size_t done = 0;
    int err = 0;
    for (;;) {
        ssize_t r = plat::fs::read(fd, p + done, want - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            err = errno;
            break;
        }
        done += static_cast<size_t>(r);
        // The end of the file leaves an unaligned count or nothing; another
        // read from an unaligned offset would be refused.
        if (r == 0 || done >= n || done % plat::fs::kUncachedAlign) break;
    }
    if (plat::fs::set_uncached(fd, false) != 0)
        return done ? static_cast<ssize_t>(std::min(done, n)) : -1;
    // EINVAL before any byte means the file system took the flag but refuses such reads, so the
    // whole read is done again through the cache.
    if (err == EINVAL && done == 0) return read_all(fd, buf, n);
    if (err && done == 0) {
        errno = err;
        return -1;
    }
    return static_cast<ssize_t>(std::min(done, n));
}

int file_md5(std::u16string_view path, unsigned char digest[16]) {
    plat::fs::Fd fd(sh_open(path, O_RDONLY, 0));
    if (!fd) return error("%S: %s", path, errno_text(errno));
    plat::crypto::Md5 h;
    static constexpr size_t kPiece = 65536;
    auto buf = std::make_unique<unsigned char[]>(kPiece);
    int64_t total = 0;
    ssize_t r;
    while ((r = read_all(fd.get(), buf.get(), kPiece)) > 0) {
        h.update(buf.get(), static_cast<size_t>(r));
        total += r;
    }
    // Closing the file may change errno, and the report below needs the read's own.
    int saved = errno;
    fd.reset();
    // Runs before the checks, so digest is overwritten even when -1 is returned.
    h.finish(digest);
    if (r < 0) return error("%S: %s", path, errno_text(saved));
    if (total == 0) return error("%S: %s", path, "empty file");
    return 0;
}

// The name is only found, not created, so another process can take it before the caller does.
int temp_file_name(std::u16string& out, std::u16string_view prefix, std::u16string_view suffix) {
    const char* tmp = std::getenv("TMPDIR");
    auto folder = plat::host_to_engine(tmp && *tmp ? tmp : "/tmp");
    if (!folder) return error("获取系统临时目录失败");
    if (folder->size() + 1 >= kPathMax)
        return error("获取系统临时目录失败：缓存不足(%d)", static_cast<int>(folder->size() + 1));
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Attempt 3 at second 45 with a random part of 7 gives the digits 03045007. The attempt
        // number makes the 16 names differ even if the random part repeats.
        std::u16string name =
            wstrformat(u"%S/%S%02d%03d%03d%S", *folder, prefix, attempt,
                       static_cast<int>(std::time(nullptr) % 1000), std::rand() % 1000, suffix);
        FileStatus st;
        // Only ENOENT proves a name free. Any other failure, such as a path that is too long, uses
        // up an attempt.
        if (sh_lstat(name, st) != 0 && errno == ENOENT) {
            out = std::move(name);
            return 0;
        }
    }
    return error("创建临时文件失败：找不到可用的文件名。");
}

}  // namespace pm
