#include "platform/fs.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <set>
#include <vector>

#include "platform/drives.h"
#include "platform/fs_fault.h"
#include "platform/mutex.h"
#include "platform/windows/paths.h"
#include "platform/windows/wide.h"

namespace plat::fs {
namespace {

// Every open shares reading, writing and deletion, as POSIX descriptors do:
// the engine renames and deletes files others hold open (a reader of an
// index while the safe write replaces it). Where it needs one writer it makes
// sure of that itself (O_EXCL lock files, one writer per name in the
// process).
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The same limit as on Linux (PATH_MAX with its terminating zero).
constexpr size_t kMaxPath = 4095;

// The "\\?\" path of a native path, for the file calls.
std::optional<std::wstring> path_of(std::u16string_view native) {
    auto p = win::windows_path(native);
    if (!p) return std::nullopt;
    if (p->size() > kMaxPath) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return win::long_path(*p);
}

int64_t seconds_of(const FILETIME& ft) {
    int64_t t =
        static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    constexpr int64_t kEpoch = 116444736000000000;  // 1601 to 1970 in 100 ns
    t -= kEpoch;
    return t >= 0 ? t / 10000000 : -((-t + 9999999) / 10000000);
}

FILETIME filetime_of(int64_t seconds) {
    uint64_t t = static_cast<uint64_t>(seconds * 10000000 + 116444736000000000);
    return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

bool is_link(DWORD attrs, DWORD tag) {
    return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT);
}

// Windows keeps no permission bits: the read-only attribute stands for the
// write bits, and folders are always 0755, so a backup made here restores
// on Linux as files made there would.
Status status_of(DWORD attrs, uint64_t size, const FILETIME& mtime, DWORD tag) {
    Status out;
    out.mtime = seconds_of(mtime);
    if (is_link(attrs, tag)) {
        // Symbolic links and junctions: left out of backups, as links are.
        out.kind = Kind::symlink;
        out.mode = 0777;
        return out;
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        out.kind = Kind::folder;
        out.mode = 0x4000 | 0755;
        return out;
    }
    if (attrs & FILE_ATTRIBUTE_DEVICE) {
        out.kind = Kind::device;
        return out;
    }
    out.kind = Kind::file;
    out.mode = 0x8000 | ((attrs & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
    out.size = static_cast<int64_t>(size);
    return out;
}

uint64_t size_of(DWORD high, DWORD low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

// The reparse tag of a path that is a reparse point (0 when unknown: a
// drive's root cannot be searched for).
DWORD reparse_tag(const std::wstring& p) {
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileExW(p.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    return d.dwReserved0;
}

int status_of_handle(HANDLE h, Status& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return win::fail();
    DWORD tag = 0;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        FILE_ATTRIBUTE_TAG_INFO t;
        if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &t, sizeof t)) tag = t.ReparseTag;
    }
    out = status_of(info.dwFileAttributes, size_of(info.nFileSizeHigh, info.nFileSizeLow),
                    info.ftLastWriteTime, tag);
    return 0;
}

// ------------------------------------------------------- the descriptor table

// An open file. The handle is synchronous; every transfer names its offset,
// so the file's position is ours and pwrite never moves it.
struct File {
    win::Handle h;
    std::wstring path;  // "\\?\" form, for a reopen and for sync_volume
    DWORD access = 0;
    DWORD flags = 0;  // FILE_FLAG_* it was opened with
    bool append = false;
    std::atomic<int64_t> pos{0};
    // Written since its last flush.
    std::atomic<bool> dirty{false};
};

// Descriptors are small numbers, the lowest free one as with POSIX, never 0
// to 2 so one is never mistaken for a standard stream.
class Table {
  public:
    int add(std::shared_ptr<File> f) {
        MutexLock g(m_);
        for (size_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slots_[i] = std::move(f);
                return static_cast<int>(i) + kFirst;
            }
        if (slots_.size() >= kMax) {
            errno = EMFILE;
            return -1;
        }
        slots_.push_back(std::move(f));
        return static_cast<int>(slots_.size()) - 1 + kFirst;
    }
    std::shared_ptr<File> get(int fd) {
        MutexLock g(m_);
        if (fd < kFirst || static_cast<size_t>(fd - kFirst) >= slots_.size() ||
            !slots_[fd - kFirst]) {
            errno = EBADF;
            return nullptr;
        }
        return slots_[fd - kFirst];
    }
    std::shared_ptr<File> take(int fd) {
        MutexLock g(m_);
        if (fd < kFirst || static_cast<size_t>(fd - kFirst) >= slots_.size() ||
            !slots_[fd - kFirst]) {
            errno = EBADF;
            return nullptr;
        }
        return std::move(slots_[fd - kFirst]);
    }
    void replace(int fd, std::shared_ptr<File> f) {
        MutexLock g(m_);
        if (fd >= kFirst && static_cast<size_t>(fd - kFirst) < slots_.size())
            slots_[fd - kFirst] = std::move(f);
    }
    std::vector<std::shared_ptr<File>> all() {
        MutexLock g(m_);
        std::vector<std::shared_ptr<File>> out;
        for (auto& f : slots_)
            if (f) out.push_back(f);
        return out;
    }

  private:
    static constexpr int kFirst = 3;
    static constexpr size_t kMax = 1 << 20;
    Mutex m_;
    std::vector<std::shared_ptr<File>> slots_ GUARDED_BY(m_);
};

Table& table() {
    static Table* t = new Table;  // outlives every static that closes a descriptor
    return *t;
}

// Whether a "\\?\" path lies under a root of the same form ("\\?\E:\"),
// whatever the case of its letters.
bool under(std::wstring_view path, std::wstring_view root) {
    return path.size() >= root.size() &&
           CompareStringOrdinal(path.data(), static_cast<int>(root.size()), root.data(),
                                static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
}

// Files written and closed without a flush, for sync_volume when the volume
// cannot be flushed as a whole (that takes an administrator): each is
// flushed then. Renames carry their entries along.
class Unflushed {
  public:
    void add(const std::wstring& path) {
        bool full;
        {
            MutexLock g(m_);
            paths_.insert(path);
            full = paths_.size() >= kBatch;
        }
        // A long run of writes without a barrier: flush a batch now rather
        // than keep a list without end.
        if (full) flush();
    }
    void moved(const std::wstring& from, const std::wstring& to) {
        MutexLock g(m_);
        if (paths_.erase(from)) paths_.insert(to);
    }
    void removed(const std::wstring& path) {
        MutexLock g(m_);
        paths_.erase(path);
    }
    // Forgets the files under a folder (a volume's root), flushed with it.
    void clear_under(std::wstring_view root) {
        MutexLock g(m_);
        std::erase_if(paths_, [&](const std::wstring& p) { return under(p, root); });
    }
    // 0, or -1 with errno of the first file that could not be flushed.
    int flush() {
        std::set<std::wstring> todo;
        {
            MutexLock g(m_);
            todo.swap(paths_);
        }
        int result = 0;
        for (const std::wstring& p : todo) {
            win::Handle h(CreateFileW(p.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            if (!h) {
                DWORD e = GetLastError();
                // Gone since (deleted or moved by someone else), made
                // read-only, which flushed it first (set_mode), or taken by
                // another program that writes it now: none of them is ours
                // to flush any more.
                if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ||
                    e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
                    continue;
                if (result == 0) result = win::fail();
                continue;
            }
            if (!FlushFileBuffers(h.get()) && result == 0) result = win::fail();
        }
        return result;
    }

  private:
    static constexpr size_t kBatch = 8192;
    Mutex m_;
    std::set<std::wstring> paths_ GUARDED_BY(m_);
};

Unflushed& unflushed() {
    static Unflushed* u = new Unflushed;
    return *u;
}

std::shared_ptr<File> file_of(int fd) {
    return table().get(fd);
}

// A second handle to an open file with other access or flags.
win::Handle reopen(const File& f, DWORD access, DWORD flags) {
    return win::Handle(ReOpenFile(f.h.get(), access, kShareAll, flags));
}

// Attributes of a path, or INVALID_FILE_ATTRIBUTES with errno set.
DWORD attributes(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) win::fail();
    return a;
}

// Runs a change that the read-only attribute of the file at p refuses
// (deleting it, replacing it): POSIX asks only for the folder's permission,
// so the attribute is taken away for the change and given back if it fails.
template <typename F>
bool despite_read_only(const std::wstring& p, F&& change) {
    if (change()) return true;
    DWORD err = GetLastError();
    DWORD a = GetFileAttributesW(p.c_str());
    if (err != ERROR_ACCESS_DENIED || a == INVALID_FILE_ATTRIBUTES ||
        !(a & FILE_ATTRIBUTE_READONLY) || (a & FILE_ATTRIBUTE_DIRECTORY)) {
        SetLastError(err);
        return false;
    }
    if (!SetFileAttributesW(p.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(err);
        return false;
    }
    if (change()) return true;
    err = GetLastError();
    SetFileAttributesW(p.c_str(), a);
    SetLastError(err);
    return false;
}

// Sets or clears the read-only attribute through a handle with
// FILE_WRITE_ATTRIBUTES; times left as they are (zero means unchanged).
int set_read_only_handle(HANDLE h, bool read_only) {
    FILE_BASIC_INFO info;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) return win::fail();
    if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;  // no write bits to keep
    DWORD a = read_only ? info.FileAttributes | FILE_ATTRIBUTE_READONLY
                        : info.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (a == info.FileAttributes) return 0;
    FILE_BASIC_INFO change{};
    change.FileAttributes = a ? a : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change) ? 0 : win::fail();
}

int set_mtime_handle(HANDLE h, int64_t mtime) {
    FILETIME t = filetime_of(mtime);
    return SetFileTime(h, nullptr, &t, &t) ? 0 : win::fail();
}

class FindListing final : public Listing {
  public:
    FindListing(HANDLE h, std::wstring folder, const WIN32_FIND_DATAW& first)
        : h_(h), folder_(std::move(folder)), data_(first), have_(h != INVALID_HANDLE_VALUE) {}
    ~FindListing() override {
        if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
    }
    FindListing(const FindListing&) = delete;
    FindListing& operator=(const FindListing&) = delete;

    bool next(std::u16string& name) override {
        errno = 0;
        if (!have_) {
            if (h_ == INVALID_HANDLE_VALUE) return false;
            if (!FindNextFileW(h_, &data_)) {
                if (GetLastError() != ERROR_NO_MORE_FILES) win::fail();
                return false;
            }
        }
        have_ = false;
        name = win::u16(data_.cFileName);
        return true;
    }
    int lstat_entry(std::u16string_view name, Status& out) override {
        if (faulted(Op::stat)) return -1;
        if (name.empty() ||
            name.find_first_of(std::u16string_view(u"\\/:\0", 4)) != std::u16string_view::npos) {
            errno = EINVAL;  // a name, never a path
            return -1;
        }
        // The entry just listed: the search has told everything already.
        if (win::wide(name) == data_.cFileName) {
            out =
                status_of(data_.dwFileAttributes, size_of(data_.nFileSizeHigh, data_.nFileSizeLow),
                          data_.ftLastWriteTime, data_.dwReserved0);
            return 0;
        }
        std::wstring p = folder_;
        if (p.back() != L'\\') p += L'\\';
        p += win::wide(name);
        WIN32_FILE_ATTRIBUTE_DATA d;
        if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return win::fail();
        DWORD tag = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(p) : 0;
        out = status_of(d.dwFileAttributes, size_of(d.nFileSizeHigh, d.nFileSizeLow),
                        d.ftLastWriteTime, tag);
        return 0;
    }

  private:
    HANDLE h_;
    std::wstring folder_;
    WIN32_FIND_DATAW data_;
    bool have_;  // data_ holds an entry not handed out yet
};

template <typename F>
int with_path(std::u16string_view native, Op op, F&& f) {
    if (faulted(op)) return -1;
    auto p = path_of(native);
    if (!p) return -1;
    return f(*p);
}

}  // namespace

int stat(std::u16string_view native, Status& out) {
    return with_path(native, Op::stat, [&](const std::wstring& p) {
        WIN32_FILE_ATTRIBUTE_DATA d;
        if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return win::fail();
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            out = status_of(d.dwFileAttributes, size_of(d.nFileSizeHigh, d.nFileSizeLow),
                            d.ftLastWriteTime, 0);
            return 0;
        }
        // A link: what it leads to.
        win::Handle h(CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h) return win::fail();
        return status_of_handle(h.get(), out);
    });
}

int lstat(std::u16string_view native, Status& out) {
    return with_path(native, Op::stat, [&](const std::wstring& p) {
        WIN32_FILE_ATTRIBUTE_DATA d;
        if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d)) return win::fail();
        DWORD tag = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(p) : 0;
        out = status_of(d.dwFileAttributes, size_of(d.nFileSizeHigh, d.nFileSizeLow),
                        d.ftLastWriteTime, tag);
        return 0;
    });
}

int open(std::u16string_view native, int flags, int /*mode*/) {
    // The mode is not applied at creation: the engine creates files with
    // mode 0 and opens them again to write (POSIX lets the creator's
    // descriptor write, and Windows' read-only attribute would refuse the
    // second open); a restore sets the mode it wants through set_mode.
    return with_path(native, Op::open, [&](const std::wstring& p) {
        auto f = std::make_shared<File>();
        f->path = p;
        int acc = flags & O_ACCMODE;
        f->access = acc == O_WRONLY ? GENERIC_WRITE
                    : acc == O_RDWR ? GENERIC_READ | GENERIC_WRITE
                                    : GENERIC_READ;
        // fstat needs to read attributes, which GENERIC_WRITE alone does
        // not give. Writers may set the times and the read-only attribute
        // of what they wrote through their own handle: times set through
        // another would be overwritten when this one closes.
        f->access |= FILE_READ_ATTRIBUTES;
        if (acc != O_RDONLY) f->access |= FILE_WRITE_ATTRIBUTES;
        f->append = (flags & O_APPEND) != 0;
        DWORD disposition;
        if (flags & O_CREAT)
            disposition = (flags & O_EXCL)    ? CREATE_NEW
                          : (flags & O_TRUNC) ? CREATE_ALWAYS
                                              : OPEN_ALWAYS;
        else
            disposition = (flags & O_TRUNC) && acc != O_RDONLY ? TRUNCATE_EXISTING : OPEN_EXISTING;
        // Folders open only with backup semantics; it changes nothing for
        // files unless the backup privilege is enabled, which we never do.
        f->flags = FILE_FLAG_BACKUP_SEMANTICS;
        if (flags & O_NOFOLLOW) f->flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        if (flags & O_DIRECT) f->flags |= FILE_FLAG_NO_BUFFERING;
        // Not inheritable: no child process gets our files.
        f->h.reset(CreateFileW(p.c_str(), f->access, kShareAll, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | f->flags, nullptr));
        if (!f->h) return win::fail();
        if (flags & (O_NOFOLLOW | O_DIRECTORY)) {
            Status st;
            if (status_of_handle(f->h.get(), st) != 0) return -1;
            if ((flags & O_NOFOLLOW) && st.kind == Kind::symlink) {
                errno = ELOOP;
                return -1;
            }
            if ((flags & O_DIRECTORY) && st.kind != Kind::folder) {
                errno = ENOTDIR;
                return -1;
            }
        }
        return table().add(std::move(f));
    });
}

ssize_t read(int fd, void* buf, size_t n) {
    if (faulted(Op::read)) return -1;
    auto f = file_of(fd);
    if (!f) return -1;
    OVERLAPPED ov{};
    int64_t at = f->pos.load();
    ov.Offset = static_cast<DWORD>(at);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
    DWORD got = 0;
    DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!ReadFile(f->h.get(), buf, want, &got, &ov)) {
        DWORD e = GetLastError();
        if (e == ERROR_HANDLE_EOF) return 0;
        if (e == ERROR_INVALID_FUNCTION) {
            errno = EISDIR;  // a folder opened for reading
            return -1;
        }
        return win::fail();
    }
    f->pos.fetch_add(got);
    return static_cast<ssize_t>(got);
}

int fstat(int fd, Status& out) {
    if (faulted(Op::stat)) return -1;
    auto f = file_of(fd);
    if (!f) return -1;
    return status_of_handle(f->h.get(), out);
}

int64_t seek(int fd, int64_t offset) {
    if (faulted(Op::read)) return -1;
    auto f = file_of(fd);
    if (!f) return -1;
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    f->pos.store(offset);
    return offset;
}

namespace {

ssize_t write_at(File& f, const void* buf, size_t n, int64_t at) {
    OVERLAPPED ov{};
    if (at < 0) {
        ov.Offset = ov.OffsetHigh = 0xFFFFFFFF;  // the end, whatever others wrote
    } else {
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
    }
    DWORD done = 0;
    DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    f.dirty.store(true);
    if (!WriteFile(f.h.get(), buf, want, &done, &ov)) return win::fail();
    return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t write(int fd, const void* buf, size_t n) {
    if (faulted(Op::write)) return -1;
    auto f = file_of(fd);
    if (!f) return -1;
    ssize_t r = write_at(*f, buf, n, f->append ? -1 : f->pos.load());
    if (r > 0 && !f->append) f->pos.fetch_add(r);
    return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, int64_t offset) {
    if (faulted(Op::write)) return -1;
    auto f = file_of(fd);
    if (!f) return -1;
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return write_at(*f, buf, n, offset);
}

int fsync(int fd) {
    if (faulted(Op::fsync)) return -1;
    auto f = file_of(fd);
    if (!f) return -1;
    if (!FlushFileBuffers(f->h.get())) return win::fail();
    f->dirty.store(false);
    return 0;
}

int set_mode(int fd, int mode) {
    auto f = file_of(fd);
    if (!f) return -1;
    bool read_only = (mode & 0222) == 0;
    // Once read-only, the file can no longer be opened to be flushed by
    // sync_volume: its data goes to the disk now.
    if (read_only && f->dirty.load() && FlushFileBuffers(f->h.get())) f->dirty.store(false);
    if (f->access & FILE_WRITE_ATTRIBUTES) return set_read_only_handle(f->h.get(), read_only);
    win::Handle h = reopen(*f, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, f->flags);
    if (!h) return win::fail();
    return set_read_only_handle(h.get(), read_only);
}

int set_mtime(int fd, int64_t mtime) {
    auto f = file_of(fd);
    if (!f) return -1;
    if (f->access & FILE_WRITE_ATTRIBUTES) return set_mtime_handle(f->h.get(), mtime);
    win::Handle h = reopen(*f, FILE_WRITE_ATTRIBUTES, f->flags);
    if (!h) return win::fail();
    return set_mtime_handle(h.get(), mtime);
}

namespace {

// A handle to change the attributes or times of the path itself, never of
// what a link leads to.
win::Handle attribute_handle(const std::wstring& p) {
    return win::Handle(CreateFileW(
        p.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

}  // namespace

int set_mode_at(std::u16string_view native, int mode) {
    return with_path(native, Op::stat, [&](const std::wstring& p) {
        DWORD a = attributes(p);
        if (a == INVALID_FILE_ATTRIBUTES) return -1;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) return 0;  // a link has no mode of its own
        win::Handle h = attribute_handle(p);
        if (!h) return win::fail();
        return set_read_only_handle(h.get(), (mode & 0222) == 0);
    });
}

int set_mtime_at(std::u16string_view native, int64_t mtime) {
    return with_path(native, Op::stat, [&](const std::wstring& p) {
        win::Handle h = attribute_handle(p);
        if (!h) return win::fail();
        return set_mtime_handle(h.get(), mtime);
    });
}

int creation_mask() {
    // Windows has no such mask; this one gives the modes status reports for
    // new files and folders (0644, 0755).
    return 022;
}

int set_uncached(int fd, bool on) {
    auto f = file_of(fd);
    if (!f) return -1;
    if (((f->flags & FILE_FLAG_NO_BUFFERING) != 0) == on) return 0;
    // The flag belongs to a handle: a second handle to the same file takes
    // this one's place under the same descriptor.
    auto g = std::make_shared<File>();
    g->path = f->path;
    g->access = f->access;
    g->append = f->append;
    g->flags = on ? f->flags | FILE_FLAG_NO_BUFFERING : f->flags & ~FILE_FLAG_NO_BUFFERING;
    g->h = reopen(*f, g->access, g->flags);
    if (!g->h) {
        errno = EINVAL;  // the descriptor stays as it was
        return -1;
    }
    g->pos.store(f->pos.load());
    g->dirty.store(f->dirty.load());
    // Data written through the cached handle reaches the file before the
    // uncached one reads or writes around the cache.
    if (on && f->dirty.load()) FlushFileBuffers(f->h.get());
    table().replace(fd, std::move(g));
    return 0;
}

int close(int fd) {
    // The descriptor is closed even when the fault says the close failed, as
    // a real close that fails still releases it.
    bool fail = faulted(Op::close);
    auto f = table().take(fd);
    if (!f) return -1;
    if (f->dirty.load()) unflushed().add(f->path);
    if (fail) return -1;
    // A handle in use by another thread's transfer closes when that ends.
    if (f.use_count() == 1 && !CloseHandle(f->h.release())) return win::fail();
    return 0;
}

namespace {

// Win10 1709 and later on NTFS: a rename and a delete with POSIX semantics,
// where the name is free at once even while others hold the file open. The
// classes and flags are spelt out: the headers name them only for a newer
// system version than we build for.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplace = 0x1, kRenamePosix = 0x2, kRenameIgnoreReadOnly = 0x40;
constexpr DWORD kDispositionDelete = 0x1, kDispositionPosix = 0x2,
                kDispositionIgnoreReadOnly = 0x10;

// The path itself, never what a link leads to, opened to be renamed or
// deleted.
win::Handle delete_handle(const std::wstring& p) {
    return win::Handle(
        CreateFileW(p.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool posix_rename(const std::wstring& from, const std::wstring& to) {
    win::Handle h = delete_handle(from);
    if (!h) return false;
    // The system's own form of the target: "\??\C:\x" for "\\?\C:\x".
    std::wstring target = to;
    if (target.starts_with(L"\\\\?\\")) target[1] = L'?';
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
    info->Flags = kRenameReplace | kRenamePosix | kRenameIgnoreReadOnly;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    return SetFileInformationByHandle(h.get(), kFileRenameInfoEx, info,
                                      static_cast<DWORD>(buf.size()));
}

bool posix_delete(const std::wstring& p) {
    win::Handle h = delete_handle(p);
    if (!h) return false;
    FILE_DISPOSITION_INFO_EX info{kDispositionDelete | kDispositionPosix |
                                  kDispositionIgnoreReadOnly};
    return SetFileInformationByHandle(h.get(), kFileDispositionInfoEx, &info, sizeof info);
}

bool move_replacing(const std::wstring& from, const std::wstring& to) {
    return despite_read_only(to, [&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

bool delete_file(const std::wstring& p) {
    if (posix_delete(p)) return true;
    return despite_read_only(p, [&] { return DeleteFileW(p.c_str()) != 0; });
}

// Where POSIX renames are missing, a target someone holds open cannot be
// replaced, but it can be moved: it steps aside, the new file takes its
// name, and the old one is deleted (its name goes when its last holder
// closes it). Readers of the name find it missing only between the two
// moves, which the safe write's reader covers with the ".bak" file.
bool move_past_holders(const std::wstring& from, const std::wstring& to) {
    static std::atomic<unsigned> serial{0};
    DWORD a = GetFileAttributesW(to.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    std::wstring aside = to + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(serial.fetch_add(1));
    if (!MoveFileExW(to.c_str(), aside.c_str(), 0)) return false;
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        DWORD err = GetLastError();
        MoveFileExW(aside.c_str(), to.c_str(), 0);
        SetLastError(err);
        return false;
    }
    delete_file(aside);
    return true;
}

}  // namespace

int rename(std::u16string_view from, std::u16string_view to) {
    if (faulted(Op::rename)) return -1;
    auto a = path_of(from);
    auto b = path_of(to);
    if (!a || !b) return -1;
    if (!posix_rename(*a, *b) && !move_replacing(*a, *b)) {
        DWORD err = GetLastError();
        if (err != ERROR_ACCESS_DENIED || !move_past_holders(*a, *b)) {
            SetLastError(err);
            return win::fail();
        }
    }
    unflushed().moved(*a, *b);
    return 0;
}

int exchange(std::u16string_view a, std::u16string_view b) {
    if (faulted(Op::exchange)) return -1;
    if (!path_of(a) || !path_of(b)) return -1;
    // Windows has no swap of two names in one step; callers move one aside.
    errno = EINVAL;
    return -1;
}

int link(std::u16string_view from, std::u16string_view to) {
    if (faulted(Op::link)) return -1;
    auto a = path_of(from);
    auto b = path_of(to);
    if (!a || !b) return -1;
    if (CreateHardLinkW(b->c_str(), a->c_str(), nullptr)) return 0;
    DWORD e = GetLastError();
    if (e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED) {
        errno = EPERM;  // FAT and exFAT, as Linux says there
        return -1;
    }
    return win::fail();
}

int unlink(std::u16string_view native) {
    return with_path(native, Op::unlink, [](const std::wstring& p) {
        DWORD a = attributes(p);
        if (a == INVALID_FILE_ATTRIBUTES) return -1;
        if (a & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or a link to a folder goes like any link.
            if (a & FILE_ATTRIBUTE_REPARSE_POINT)
                return RemoveDirectoryW(p.c_str()) ? 0 : win::fail();
            errno = EISDIR;
            return -1;
        }
        if (!delete_file(p)) return win::fail();
        unflushed().removed(p);
        return 0;
    });
}

int mkdir(std::u16string_view native, int /*mode*/) {
    // Folders have no mode here (status reports 0755).
    return with_path(native, Op::mkdir, [](const std::wstring& p) {
        return CreateDirectoryW(p.c_str(), nullptr) ? 0 : win::fail();
    });
}

int rmdir(std::u16string_view native) {
    return with_path(native, Op::rmdir, [](const std::wstring& p) {
        return RemoveDirectoryW(p.c_str()) ? 0 : win::fail();
    });
}

int sync_dir(std::u16string_view native) {
    return with_path(native, Op::fsync, [](const std::wstring& p) {
        DWORD a = attributes(p);
        if (a == INVALID_FILE_ATTRIBUTES) return -1;
        if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
            errno = ENOTDIR;
            return -1;
        }
        // NTFS flushes a folder's entries through a handle to the folder;
        // where a file system cannot (FAT, or no right to write there), the
        // moves were written through already (MOVEFILE_WRITE_THROUGH) and
        // the rest is the file system's journal.
        win::Handle h(CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (h) FlushFileBuffers(h.get());
        return 0;
    });
}

std::unique_ptr<Listing> open_listing(std::u16string_view native) {
    if (faulted(Op::list)) return nullptr;
    auto p = path_of(native);
    if (!p) return nullptr;
    DWORD a = attributes(*p);
    if (a == INVALID_FILE_ATTRIBUTES) return nullptr;
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = ENOTDIR;
        return nullptr;
    }
    std::wstring pattern = *p;
    if (pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW first{};
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
        win::fail();
        return nullptr;
    }
    // Not found: a drive's root with nothing in it (roots have no "." and "..").
    return std::make_unique<FindListing>(h, *p, first);
}

int sync_volume(std::u16string_view native) {
    return with_path(native, Op::fsync, [](const std::wstring& p) {
        // Everything written to the volume, when we may open it: that takes
        // an administrator. Otherwise every file this process wrote since
        // the last barrier is flushed, the open ones and the closed ones,
        // which is all the barrier promises the engine: its own writes are
        // on the disk before an index or a head names them.
        wchar_t root[MAX_PATH + 1];
        if (GetVolumePathNameW(p.c_str(), root, MAX_PATH + 1)) {
            std::wstring_view r = root;
            if (r.starts_with(L"\\\\?\\")) r.remove_prefix(4);
            // A drive's own volume ("E:\"); one mounted in a folder has no
            // letter to open it by.
            if (r.size() == 3 && r[1] == L':') {
                std::wstring device = L"\\\\.\\";
                device += r.substr(0, 2);
                win::Handle v(CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
                if (v && FlushFileBuffers(v.get())) {
                    std::wstring prefix = L"\\\\?\\" + std::wstring(r);
                    unflushed().clear_under(prefix);
                    for (auto& f : table().all())
                        if (under(f->path, prefix)) f->dirty.store(false);
                    return 0;
                }
            }
        }
        int result = 0;
        for (auto& f : table().all()) {
            if (!f->dirty.exchange(false)) continue;
            if (!FlushFileBuffers(f->h.get())) {
                f->dirty.store(true);
                if (result == 0) result = win::fail();
            }
        }
        int saved = errno;
        if (unflushed().flush() != 0 && result == 0) return -1;
        errno = saved;
        return result;
    });
}

int space(std::u16string_view native, uint64_t& available, uint64_t& total) {
    return with_path(native, Op::stat, [&](const std::wstring& p) {
        // The call takes a folder; a file's is its parent.
        std::wstring dir = p;
        DWORD a = attributes(dir);
        if (a == INVALID_FILE_ATTRIBUTES) return -1;
        if (!(a & FILE_ATTRIBUTE_DIRECTORY)) dir = dir.substr(0, dir.find_last_of(L'\\') + 1);
        if (dir.back() != L'\\') dir += L'\\';
        ULARGE_INTEGER av, tot;
        if (!GetDiskFreeSpaceExW(dir.c_str(), &av, &tot, nullptr)) return win::fail();
        available = av.QuadPart;
        total = tot.QuadPart;
        return 0;
    });
}

int set_hidden(std::u16string_view native) {
    return with_path(native, Op::stat, [](const std::wstring& p) {
        DWORD a = attributes(p);
        if (a == INVALID_FILE_ATTRIBUTES) return -1;
        if (a & FILE_ATTRIBUTE_HIDDEN) return 0;
        return SetFileAttributesW(p.c_str(), a | FILE_ATTRIBUTE_HIDDEN) ? 0 : win::fail();
    });
}

int set_read_only(std::u16string_view native, bool read_only) {
    return with_path(native, Op::stat, [&](const std::wstring& p) {
        DWORD a = attributes(p);
        if (a == INVALID_FILE_ATTRIBUTES) return -1;
        DWORD b = read_only ? a | FILE_ATTRIBUTE_READONLY : a & ~FILE_ATTRIBUTE_READONLY;
        if (b == a) return 0;
        return SetFileAttributesW(p.c_str(), b ? b : FILE_ATTRIBUTE_NORMAL) ? 0 : win::fail();
    });
}

std::optional<std::u16string> temp_folder() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) {
        win::fail();
        return std::nullopt;
    }
    std::wstring t(buf, n);
    if (t.size() > 3 && t.back() == L'\\') t.pop_back();
    return host_to_native(win::utf8(t));
}

}  // namespace plat::fs
