/*
 * Turns engine or native paths into the platform's form and hands them to plat::fs; the plain
 * single-path calls share one helper that stops before the system call when a path is refused.
 * Calls with two paths convert both before they touch the disk. The larger operations build on
 * these: making a chain of folders repeats sh_mkdir, and removing a tree walks a listing, asks
 * sh_lstat what each entry is, then recurses or unlinks. A listing is one interface over two
 * sources, an open folder or the drive roots.
 */
#include "engine/host/file_access.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/path.h"
#include "platform/drives.h"
#include "platform/unicode.h"

namespace pm {
namespace {

// Owns the platform's listing, so the folder stays open until this object is destroyed;
// sh_remove_tree depends on that moment.
class FolderListing final : public ShListing {
  public:
    explicit FolderListing(std::unique_ptr<plat::fs::Listing> l) : l_(std::move(l)) {}
    bool next(std::u16string& name) override { return l_->next(name); }
    int lstat_entry(std::u16string_view name, FileStatus& out) override {
        return l_->lstat_entry(name, out);
    }

  private:
    std::unique_ptr<plat::fs::Listing> l_;
};

// The roots are collected once, at construction, so a drive that appears later is not listed.
// Letter E becomes "/E/".
class DriveListing final : public ShListing {
  public:
    DriveListing() {
        for (const plat::Drive& d : plat::list_drives())
            roots_.push_back(std::u16string{u'/', static_cast<char16_t>(d.letter), u'/'});
    }
    bool next(std::u16string& name) override {
        if (i_ >= roots_.size()) return false;
        name = roots_[i_++];
        return true;
    }
    // The name is already a whole path such as "/E/", so there is no open folder to look it up in.
    int lstat_entry(std::u16string_view name, FileStatus& out) override {
        return sh_lstat(name, out);
    }

  private:
    std::vector<std::u16string> roots_;
    size_t i_ = 0;
};

// Runs f on the platform's form of the path. When the path is refused, f is not called and errno
// is the one native_path set.
template <typename F>
int on_native(std::u16string_view path, F&& f) {
    std::u16string n;
    if (native_path(path, n) != 0) return -1;
    return f(n);
}

}  // namespace

int native_path(std::u16string_view path, std::u16string& native) {
    // The limit applies to the path as given, before conversion: kPathMax - 1 units pass, kPathMax
    // units fail.
    if (path.size() >= kPathMax) {
        errno = ENAMETOOLONG;
        return -1;
    }
    native.assign(path);
    // A system call that takes a C string would stop at an embedded zero and reach a different
    // file.
    if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
        errno = EINVAL;
        return -1;
    }
#ifdef _WIN32
    if (to_native_path(native) != 0) {
        errno = EINVAL;
        return -1;
    }
#endif
    // Elsewhere the platform takes engine paths as they are: turning one into
    // drive form would make a "\" inside a name a separator.
    return 0;
}

int sh_stat(std::u16string_view path, FileStatus& out) {
    return on_native(path, [&](const std::u16string& n) { return plat::fs::stat(n, out); });
}

int sh_lstat(std::u16string_view path, FileStatus& out) {
    return on_native(path, [&](const std::u16string& n) { return plat::fs::lstat(n, out); });
}

int sh_open(std::u16string_view path, int flags, int mode) {
    return on_native(path, [&](const std::u16string& n) { return plat::fs::open(n, flags, mode); });
}

int sh_rename(std::u16string_view from, std::u16string_view to) {
    std::u16string a, b;
    if (native_path(from, a) != 0 || native_path(to, b) != 0) return -1;
    if (plat::fs::rename(a, b) == 0) return 0;
    // Where the system refuses to replace, drop the target and try once more.
    int saved = errno;
    plat::fs::Status sa, sb;
    // Both ends must exist and the target must not be a folder before the target is dropped, so a
    // missing source does not cost the caller the file it was to replace. sh_move does not take
    // this route.
    if (plat::fs::stat(a, sa) == 0 && plat::fs::stat(b, sb) == 0 && !(sb.mode & kModeFolder) &&
        plat::fs::unlink(b) == 0)
        return plat::fs::rename(a, b);
    // The calls above may have changed errno; the caller gets the reason the first rename failed.
    errno = saved;
    return -1;
}

int sh_move(std::u16string_view from, std::u16string_view to) {
    std::u16string a, b;
    if (native_path(from, a) != 0 || native_path(to, b) != 0) return -1;
    return plat::fs::rename(a, b);
}

int sh_exchange(std::u16string_view a, std::u16string_view b) {
    std::u16string x, y;
    if (native_path(a, x) != 0 || native_path(b, y) != 0) return -1;
    return plat::fs::exchange(x, y);
}

int sh_link(std::u16string_view from, std::u16string_view to) {
    std::u16string a, b;
    if (native_path(from, a) != 0 || native_path(to, b) != 0) return -1;
    return plat::fs::link(a, b);
}

int sh_unlink(std::u16string_view path) {
    return on_native(path, [](const std::u16string& n) { return plat::fs::unlink(n); });
}

int sh_rmdir(std::u16string_view path) {
    return on_native(path, [](const std::u16string& n) { return plat::fs::rmdir(n); });
}

int sh_mkdir(std::u16string_view path, int mode) {
    return on_native(path, [&](const std::u16string& n) { return plat::fs::mkdir(n, mode); });
}

int sh_mkdirs(std::u16string_view path, int mode) {
    std::u16string p;
    if (to_engine_path(path, p, kPathMax) != 0) {
        errno = path.size() >= kPathMax ? ENAMETOOLONG : EINVAL;
        return -1;
    }
    // For "/C/x/y" the loop makes "/C", then "/C/x", and the return below makes the whole path.
    // Starting at 1 skips the leading "/". Results are ignored because folders that already exist
    // are expected to fail here.
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == u'/') sh_mkdir(std::u16string_view(p).substr(0, i), mode);
    return sh_mkdir(path, mode);
}

// Works depth first, with one listing open per level. The result rests on the final sh_rmdir: an
// entry left behind keeps its folder from being removed, so that folder and each one above it fail
// too. That is why the recursive call's result can be dropped.
int sh_remove_tree(std::u16string_view path) {
    auto listing = sh_opendir(path);
    if (!listing) return error("%S: %s", path, errno_text(errno));
    std::u16string name, child;
    while (listing->next(name)) {
        if (name == u"." || name == u"..") continue;
        if (join_path(child, path, name, false) != 0) {
            error("%S/%S: %s", path, name, errno_text(ENAMETOOLONG));
            continue;
        }
        FileStatus st;
        // With lstat a link to a folder carries no folder bit, so it is unlinked and not walked.
        if (sh_lstat(child, st) != 0) {
            error("%S: %s", child, errno_text(errno));
            continue;
        }
        if (st.mode & kModeFolder) {
            sh_remove_tree(child);
        } else if (sh_unlink(child) != 0) {
            error("%S: %s", child, errno_text(errno));
        }
    }
    // Closed before the removal, since Windows may keep a folder in place while a handle to it is
    // open.
    listing.reset();
    if (sh_rmdir(path) != 0) return error("%S: %s", path, errno_text(errno));
    return 0;
}

int sh_remove(std::u16string_view path) {
    FileStatus st;
    if (sh_lstat(path, st) != 0) return -1;
    return (st.mode & kModeFolder) ? sh_remove_tree(path) : sh_unlink(path);
}

int sh_set_mode(std::u16string_view path, int mode) {
    return on_native(path, [&](const std::u16string& n) { return plat::fs::set_mode_at(n, mode); });
}

int sh_set_mtime(std::u16string_view path, int64_t mtime) {
    return on_native(path,
                     [&](const std::u16string& n) { return plat::fs::set_mtime_at(n, mtime); });
}

int sh_sync_dir(std::u16string_view path) {
    return on_native(path, [](const std::u16string& n) { return plat::fs::sync_dir(n); });
}

int sh_sync_volume(std::u16string_view path) {
    return on_native(path, [](const std::u16string& n) { return plat::fs::sync_volume(n); });
}

// Only the exact path "/" gives the drives. Null means failure, with native_path's errno when the
// path itself was refused.
std::unique_ptr<ShListing> sh_opendir(std::u16string_view path) {
    if (path == u"/") return std::make_unique<DriveListing>();
    std::u16string n;
    if (native_path(path, n) != 0) return nullptr;
    auto l = plat::fs::open_listing(n);
    if (!l) return nullptr;
    return std::make_unique<FolderListing>(std::move(l));
}

}  // namespace pm
