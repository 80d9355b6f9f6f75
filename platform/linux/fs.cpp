#include "platform/fs.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/unicode.h"

namespace plat::fs {
namespace {

template <typename F>
int with_host(std::u16string_view native, F&& f) {
    auto host = native_to_host(native);
    if (!host) return -1;
    return f(host->c_str());
}

class DirListing final : public Listing {
public:
    explicit DirListing(DIR* d) : dir_(d) {}
    ~DirListing() override { closedir(dir_); }
    DirListing(const DirListing&) = delete;
    DirListing& operator=(const DirListing&) = delete;
    bool next(std::u16string& name) override {
        errno = 0;
        dirent* e = readdir(dir_);
        if (!e) return false;
        name = widen(e->d_name);
        return true;
    }

private:
    DIR* dir_;
};

}  // namespace

int stat(std::u16string_view native, Status& out) {
    return with_host(native, [&](const char* p) {
        struct stat st;
        if (::stat(p, &st) != 0) return -1;
        out.mode = static_cast<uint16_t>((S_ISDIR(st.st_mode) ? 0x4000 : 0) |
                                         (S_ISREG(st.st_mode) ? 0x8000 : 0) | (st.st_mode & 0777));
        out.size = static_cast<int64_t>(st.st_size);
        out.mtime = static_cast<int64_t>(st.st_mtime);
        return 0;
    });
}

int open(std::u16string_view native, int flags, int mode) {
    return with_host(native, [&](const char* p) { return ::open(p, flags | O_CLOEXEC, mode); });
}

ssize_t read(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
ssize_t write(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int fsync(int fd) { return ::fsync(fd); }
int close(int fd) { return ::close(fd); }

int rename(std::u16string_view from, std::u16string_view to) {
    auto a = native_to_host(from);
    auto b = native_to_host(to);
    if (!a || !b) return -1;
    return ::rename(a->c_str(), b->c_str());
}

int link(std::u16string_view from, std::u16string_view to) {
    auto a = native_to_host(from);
    auto b = native_to_host(to);
    if (!a || !b) return -1;
    return ::link(a->c_str(), b->c_str());
}

int unlink(std::u16string_view native) {
    return with_host(native, [](const char* p) { return ::unlink(p); });
}

int mkdir(std::u16string_view native, int mode) {
    return with_host(native, [&](const char* p) { return ::mkdir(p, static_cast<mode_t>(mode)); });
}

int rmdir(std::u16string_view native) {
    return with_host(native, [](const char* p) { return ::rmdir(p); });
}

int sync_dir(std::u16string_view native) {
    return with_host(native, [](const char* p) {
        int fd = ::open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        int r = ::fsync(fd);
        int saved = errno;
        ::close(fd);
        errno = saved;
        return r;
    });
}

std::unique_ptr<Listing> open_listing(std::u16string_view native) {
    auto host = native_to_host(native);
    if (!host) return nullptr;
    DIR* d = opendir(host->c_str());
    if (!d) return nullptr;
    return std::make_unique<DirListing>(d);
}

}  // namespace plat::fs
