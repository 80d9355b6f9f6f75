#include "engine/host/safe_write.h"

#include <fcntl.h>

#include <cerrno>
#include <set>

#include "engine/base/error.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "platform/fs.h"
#include "platform/mutex.h"

namespace pm {
namespace {

// Where hard links are missing (FAT, exFAT), the previous content is copied.
int copy_file(std::u16string_view from, std::u16string_view to) {
    plat::fs::Fd in(sh_open(from, O_RDONLY, 0));
    if (!in) return -1;
    plat::fs::Fd out(sh_open(to, O_WRONLY | O_CREAT | O_TRUNC, 0600));
    if (!out) return -1;
    char buf[65536];
    ssize_t r;
    int result = 0;
    while ((r = read_all(in.get(), buf, sizeof buf)) > 0)
        if (write_all(out.get(), buf, static_cast<size_t>(r)) != r) result = -1;
    if (r < 0 || plat::fs::fsync(out.get()) != 0) result = -1;
    in.reset();
    if (out.close() != 0) result = -1;
    return result;
}

std::u16string parent_of(std::u16string_view path) {
    size_t cut = path.find_last_of(u"/\\");
    if (cut == std::u16string_view::npos) return u".";
    if (cut == 0) return std::u16string(path.substr(0, 1));
    // "E:\x": the drive root keeps its separator.
    if (cut == 2 && path.size() > 1 && path[1] == u':') return std::u16string(path.substr(0, 3));
    return std::u16string(path.substr(0, cut));
}

// One writer per name at a time in this process: a second writer would
// delete the first one's lock file as stale and could rename a half-written
// file into place.
class NameGuard {
  public:
    explicit NameGuard(std::u16string_view name) : name_(name) {
        plat::MutexLock g(lock());
        while (!busy().insert(name_).second) cv().wait(g);
    }
    ~NameGuard() {
        {
            plat::MutexLock g(lock());
            busy().erase(name_);
        }
        cv().notify_all();
    }
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;

  private:
    static plat::Mutex& lock() {
        static plat::Mutex m;
        return m;
    }
    static plat::CondVar& cv() {
        static plat::CondVar c;
        return c;
    }
    // The names being written.
    static std::set<std::u16string>& busy() REQUIRES(lock()) {
        static std::set<std::u16string> s;
        return s;
    }
    std::u16string name_;
};

}  // namespace

ssize_t write_file_atomic(std::u16string_view path, int mode, const void* data, size_t n,
                          WriteMode how) {
    NameGuard guard(path);
    std::u16string lock = std::u16string(path) + u".lock";
    plat::fs::Fd fd(open_create_dirs(lock, O_WRONLY | O_CREAT | O_EXCL, mode));
    if (!fd && errno == EEXIST) {
        sh_unlink(lock);  // left by a run that died mid-write
        fd.reset(open_create_dirs(lock, O_WRONLY | O_CREAT | O_EXCL, mode));
    }
    if (!fd) return error("create file: %s", errno_text(errno));
    errno = 0;
    ssize_t written =
        how.uncached ? write_all_uncached(fd.get(), data, n) : write_all(fd.get(), data, n);
    int err = written == static_cast<ssize_t>(n) ? 0 : (errno ? errno : ENOSPC);
    if (!err && how.flush && plat::fs::fsync(fd.get()) != 0) err = errno;
    if (fd.close() != 0 && !err) err = errno;
    if (err) {
        sh_unlink(lock);  // the target stays as it was
        errno = err;      // callers tell a full device by it
        return error("write file %S: %s", lock, errno_text(err));
    }

    FileStatus st;
    std::u16string bak = std::u16string(path) + u".bak";
    if (how.keep_previous && sh_stat(path, st) == 0) {
        sh_unlink(bak);
        if (sh_link(path, bak) != 0 && copy_file(path, bak) != 0)
            warning("%S: previous content not kept: %s", path, errno_text(errno));
    }
    if (sh_rename(lock, path) != 0) {
        int err = errno;
        sh_unlink(lock);
        errno = err;
        return error("rename file: %s", errno_text(err));
    }
    // Without the folder's flush the rename may not survive a power cut: the
    // caller must not go on to name the file anywhere.
    if (how.flush) {
        std::u16string folder = parent_of(path);
        if (sh_sync_dir(folder) != 0)
            return error("flush folder %S: %s", folder, errno_text(errno));
    }
    return static_cast<ssize_t>(n);
}

int read_file_safe(std::u16string_view path, std::string& out, size_t max_size) {
    plat::fs::Fd fd(sh_open(path, O_RDONLY, 0));
    if (!fd && errno == ENOENT) fd.reset(sh_open(std::u16string(path) + u".bak", O_RDONLY, 0));
    if (!fd) return -1;
    out.clear();
    char buf[65536];
    ssize_t r;
    while ((r = read_all(fd.get(), buf, sizeof buf)) > 0) {
        if (out.size() + static_cast<size_t>(r) > max_size) {
            errno = EFBIG;
            return -1;
        }
        out.append(buf, static_cast<size_t>(r));
    }
    int saved = errno;
    fd.reset();
    if (r < 0) {
        errno = saved;
        return -1;
    }
    return 0;
}

}  // namespace pm
