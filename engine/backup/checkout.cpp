#include "engine/backup/checkout.h"

#include <fcntl.h>

#include "engine/backup/restore_queue.h"
#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/base/random.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "engine/store/file.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"

namespace pm {
namespace {

// Temporary names do not carry the target's name: a folder's entries must
// fit in kPathMax units below the temporary folder too, and this one is
// never more than a few units longer than the target's own name.
constexpr std::u16string_view kTempMark = u".~plr";
constexpr size_t kTempLength = kTempMark.size() + 6;

bool has_read_key(repository& repo) {
    plat::MutexLock g(repo.lock);
    return repo.flags & kFlagReadKey;
}

// A fresh temporary name in parent (which ends with "/").
int temp_name(std::u16string_view parent, std::u16string& out) {
    uint8_t r[3];
    if (random_bytes(r, sizeof r) != 0) return -1;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    out.assign(parent);
    out += kTempMark;
    for (uint8_t b : r) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return 0;
}

// Creates a new empty file or folder under a temporary name; never takes a
// name that is already there.
int claim_temp(std::u16string_view parent, bool folder, std::u16string& out) {
    for (int tries = 0; tries < 8; ++tries) {
        if (temp_name(parent, out) != 0) return -1;
        if (folder) {
            if (sh_mkdirs(out, 0700) == 0) return 0;
        } else {
            int fd = open_create_dirs(out, O_WRONLY | O_CREAT | O_EXCL, 0);
            if (fd >= 0) {
                plat::fs::close(fd);  // empty: nothing to lose; it is opened again to be written
                return 0;
            }
        }
        if (errno != EEXIST)
            return error("checkout-fid: unable to create %S (%s)", out, errno_text(errno));
    }
    return error("checkout-fid: unable to create %S (%s)", out, errno_text(EEXIST));
}

// A temporary name nothing holds right now.
int free_temp(std::u16string_view parent, std::u16string& out) {
    for (int tries = 0; tries < 8; ++tries) {
        if (temp_name(parent, out) != 0) return -1;
        FileStatus st;
        if (sh_lstat(out, st) != 0) {
            if (errno == ENOENT) return 0;
            return error("%S: %s", out, errno_text(errno));
        }
    }
    return error("checkout-fid: unable to create %S (%s)", out, errno_text(EEXIST));
}

// Tried twice: a temporary left behind stays beside the user's files until
// someone removes it by hand. -1 with errno set.
int remove_temp(const std::u16string& path) {
    for (int tries = 0; tries < 2; ++tries)
        if (sh_remove(path) == 0 || errno == ENOENT) return 0;
    return -1;
}

// A temporary file or folder, removed unless it was moved into place.
class Temp {
  public:
    Temp() = default;
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ~Temp() {
        if (!path.empty() && remove_temp(path) != 0)
            error("checkout-fid: unable to remove %S (%s)", path, errno_text(errno));
    }
    void keep() { path.clear(); }
    std::u16string path;
};

// A folder restored below a temporary name, and what it gets once its
// content is there (writing into a folder moves its time).
struct FolderMeta {
    std::u16string path;
    RestoreMeta meta;
};

// The mode a restored file or folder takes: that of the one it replaces
// (when the restore replaces anything), else that of a new one.
int mode_for(std::u16string_view replaced, bool replacing, bool folder) {
    FileStatus st;
    if (replacing && sh_lstat(replaced, st) == 0 &&
        (folder ? st.kind == plat::fs::Kind::folder : st.kind == plat::fs::Kind::file))
        return st.mode & 07777;
    return folder ? new_folder_mode() : new_file_mode();
}

// Walks a version's folder; its files go to the queue's workers, its folders
// to folders. Each entry that fails is reported and counted; -1 only when the
// folder itself cannot be read. With replacing, each file keeps the mode of
// the one at its place in the target.
int walk_tree(repository& repo, RestoreQueue& queue, const FID& fid, std::u16string_view folder,
              bool replacing, std::vector<FolderMeta>& folders, int& failed, int& renamed) {
    if (fid.is_null() && fid.type() == kTypeTree) {
        // An empty folder of the version: it is made, not read.
        if (sh_mkdirs(folder, 0700) != 0 && errno != EEXIST)
            return error("%S: %s", queue.shown(folder), errno_text(errno));
        return 0;
    }
    tree_object* t = lookup_tree(repo, fid);
    if (!t || parse_object(repo, *t, parse_tree) != 0)
        return error("failed to parse tree %s", fid_text(fid));
    std::u16string child, name;
    for (const tree_entry& e : t->entries) {
        // Names come from the device: nothing may land outside the target.
        bool changed = false;
        if (!local_entry_name(e.name, name, changed)) {
            error("%S: refusing the entry name \"%S\" from the device", queue.shown(folder),
                  e.name);
            ++failed;
            continue;
        }
        if (changed) ++renamed;
        if (join_path(child, folder, name) != 0) {
            error("%S%S: %s", queue.shown(folder), name, errno_text(ENAMETOOLONG));
            ++failed;
            continue;
        }
        const FID& f = e.obj->fid;
        bool is_folder = f.type() == kTypeTree;
        RestoreMeta meta{mode_for(queue.shown(child), replacing, is_folder), e.mtime};
        switch (f.type()) {
            case kTypeBlob:
                queue.blob(f, child, meta);
                break;
            case kTypeFile:
                queue.file(f, child, false, meta);
                break;
            case kTypeTree:
                folders.push_back({child, meta});
                if (walk_tree(repo, queue, f, child + u"/", replacing, folders, failed, renamed) !=
                    0)
                    ++failed;
                break;
            default:
                error("bad type: %d", f.type());
                ++failed;
                break;
        }
    }
    return 0;
}

// Gives the restored folders their modes and times, deepest first (a
// folder's time moves when something is made inside it). Failures are
// reported and counted; a folder that is not there was never made, as none
// of its files could be restored, each already counted.
void settle_folders(const std::vector<FolderMeta>& folders, const RestoreQueue& queue,
                    int& failed) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if ((it->meta.mode >= 0 && sh_set_mode(it->path, it->meta.mode) != 0) ||
            (it->meta.mtime >= 0 && sh_set_mtime(it->path, it->meta.mtime) != 0)) {
            if (errno == ENOENT) continue;
            error("%S: %s", queue.shown(it->path), errno_text(errno));
            ++failed;
        }
    }
}

// A BLOB or FILE to a temporary file, then over the target.
int restore_file(repository& repo, const FID& fid, const std::u16string& path,
                 std::u16string_view parent, RestoreMeta meta) {
    Temp temp;
    if (claim_temp(parent, false, temp.path) != 0) return -1;
    if (fid.type() == kTypeBlob) {
        if (checkout_blob(repo, fid, temp.path, path, true, meta) != 0) return -1;
    } else {
        RestoreQueue queue(repo, temp.path, path);  // its blocks on every core
        queue.file(fid, temp.path, true, meta);
        if (queue.finish() != 0) return -1;
    }
    if (sh_move(temp.path, path) != 0)
        return error("checkout-fid: unable to replace %S (%s)", path, errno_text(errno));
    temp.keep();
    return 0;
}

// Puts the folder at fresh in place of the folder at path; on success the
// previous one is at old.
int swap_folder(const std::u16string& fresh, const std::u16string& path, std::u16string_view parent,
                std::u16string& old) {
    if (sh_exchange(fresh, path) == 0) {
        old = fresh;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return error("checkout-fid: unable to replace %S (%s)", path, errno_text(errno));
    // No swap in one step here (FAT, some FUSE or network file systems): the
    // old folder moves aside and comes back if the new one cannot take its
    // place.
    if (free_temp(parent, old) != 0) return -1;
    if (sh_move(path, old) != 0)
        return error("checkout-fid: unable to replace %S (%s)", path, errno_text(errno));
    if (sh_move(fresh, path) != 0) {
        int err = errno;
        if (sh_move(old, path) != 0)
            return error("checkout-fid: unable to replace %S (%s); its previous content is at %S",
                         path, errno_text(err), old);
        return error("checkout-fid: unable to replace %S (%s)", path, errno_text(err));
    }
    return 0;
}

// A TREE to a temporary folder, then in place of the target.
int restore_folder(repository& repo, const FID& fid, const std::u16string& path,
                   std::u16string_view parent, bool existed, RestoreMeta meta, int& failed,
                   int& renamed) {
    Temp temp;
    if (claim_temp(parent, true, temp.path) != 0) return -1;
    {
        RestoreQueue queue(repo, temp.path + u"/", path + u"/");
        std::vector<FolderMeta> folders{{temp.path, meta}};
        int walked =
            walk_tree(repo, queue, fid, temp.path + u"/", existed, folders, failed, renamed);
        failed += queue.finish();
        if (walked != 0) return -1;
        settle_folders(folders, queue, failed);
    }
    if (!existed) {
        // Kept even with failed entries: nothing was there to protect.
        if (sh_move(temp.path, path) != 0)
            return error("checkout-fid: unable to move %S to %S (%s)", temp.path, path,
                         errno_text(errno));
        temp.keep();
        return failed > 0 ? -1 : 0;
    }
    if (failed > 0) return -1;  // each failure was reported; the folder stays as it was
    // One flush of the volume, instead of one per file, before old data goes.
    if (sh_sync_volume(temp.path) != 0)
        return error("checkout-fid: unable to flush %S (%s)", path, errno_text(errno));
    std::u16string old;
    if (swap_folder(temp.path, path, parent, old) != 0) return -1;
    temp.keep();
    // The version is in place; the previous content left behind only costs room.
    if (remove_temp(old) != 0)
        warning("checkout-fid: the previous content of %S stays at %S", path, old);
    return 0;
}

}  // namespace

bool safe_entry_name(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Any other character is part of a stored name, "\\" and ":" included
    // (a version made on Linux holds them).
    return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

bool local_entry_name(std::u16string_view stored, std::u16string& local, bool& renamed) {
    renamed = false;
    if (!safe_entry_name(stored)) return false;
    local.assign(stored);
#ifdef _WIN32
    // What Windows cannot hold in a name becomes the full-width form a
    // person reads the same way; the restore counts each such name.
    static constexpr std::u16string_view kNarrow = u":\\*?\"<>|";
    static constexpr std::u16string_view kWide =
        u"\uFF1A\uFF3C\uFF0A\uFF1F\uFF02\uFF1C\uFF1E\uFF5C";
    for (char16_t& c : local)
        if (size_t i = kNarrow.find(c); i != std::u16string_view::npos) {
            c = kWide[i];
            renamed = true;
        }
    // Device names, with any extension ("nul.txt" too), name no file there.
    std::u16string stem = local.substr(0, local.find(u'.'));
    for (char16_t& c : stem)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    bool device = stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL" ||
                  (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) &&
                   stem[3] >= u'1' && stem[3] <= u'9');
    if (device) {
        local.insert(stem.size(), u"_");
        renamed = true;
    }
#endif
    return true;
}

int new_file_mode() {
    return 0666 & ~plat::fs::creation_mask();
}
int new_folder_mode() {
    return 0777 & ~plat::fs::creation_mask();
}

int apply_meta(int fd, const RestoreMeta& meta) {
    if (meta.mode >= 0 && plat::fs::set_mode(fd, meta.mode) != 0) return -1;
    if (meta.mtime >= 0 && plat::fs::set_mtime(fd, meta.mtime) != 0) return -1;
    return 0;
}

int checkout_blob(repository& repo, const FID& fid, std::u16string_view path,
                  std::u16string_view shown, bool sync, RestoreMeta meta) {
    if (shown.empty()) shown = path;
    ObjectData d;
    if (!fid.is_null()) {
        d = read_object(repo, fid);
        if (!d)
            return error("checkout-fid: unable to read hash file for %S (%s)", shown,
                         fid_text(fid));
    }
    plat::fs::Fd fd(open_create_dirs(path, 0, 0));
    if (!fd) return error("checkout-fid: unable to create %S", shown);
    bool ok =
        d.size == 0 || write_all(fd.get(), d.data.get(), d.size) == static_cast<ssize_t>(d.size);
    if (ok && apply_meta(fd.get(), meta) != 0) ok = false;
    FileStatus st;
    if (ok && sync && (plat::fs::fstat(fd.get(), st) != 0 || plat::fs::fsync(fd.get()) != 0))
        ok = false;
    bool closed = fd.close() == 0;
    if (!ok || !closed) {
        sh_unlink(path);
        return error("write error");
    }
    if (sync && st.size != static_cast<int64_t>(fid.size())) {
        sh_unlink(path);
        return error("checkout-fid: %S has %I64d bytes instead of %I64d", shown, st.size,
                     static_cast<int64_t>(fid.size()));
    }
    return 0;
}

int checkout_fid(repository& repo, const FID& fid, std::u16string_view target, int* failed,
                 int64_t mtime, int* renamed) {
    int none = 0, none_renamed = 0;
    int& count = failed ? *failed : none;
    int& changed = renamed ? *renamed : none_renamed;
    count = 0;
    changed = 0;
    if (!has_read_key(repo)) return error("require reading key");
    uint8_t type = fid.type();
    if (type == kTypeCommit) return error("bad type (%s)%s", "COMMIT", fid_text(fid));
    if (type != kTypeBlob && type != kTypeFile && type != kTypeTree) return error("bad flag");

    // The target without a trailing "/", and the folder it is in.
    std::u16string path;
    if (to_engine_path(target, path) != 0 || clean_path(path) != 0 || path.size() < 2 ||
        path[0] != u'/')
        return error("checkout-fid: %S: %s", target,
                     errno_text(target.size() >= kPathMax ? ENAMETOOLONG : EINVAL));
    if (path.back() == u'/') path.pop_back();
    size_t cut = path.rfind(u'/');
    if (cut == 0) return error("checkout-fid: %S: a drive cannot be replaced as a whole", target);
    std::u16string_view parent = std::u16string_view(path).substr(0, cut + 1);
    if (parent.size() + kTempLength >= kPathMax)
        return error("checkout-fid: %S: no room for a temporary name beside it (%s)", target,
                     errno_text(ENAMETOOLONG));

    FileStatus st;
    bool existed = sh_lstat(path, st) == 0;
    if (!existed && errno != ENOENT) return error("%S: %s", target, errno_text(errno));
    if (existed && (type == kTypeTree ? !(st.mode & kModeFolder) : !(st.mode & kModeFile)))
        return error("checkout-fid: file mode not match");
    // Folders missing on the way to the target are made as a copy makes them.
    if (!existed && sh_mkdirs(parent, 0777) != 0 && errno != EEXIST)
        return error("checkout-fid: unable to create %S (%s)", parent, errno_text(errno));
    RestoreMeta meta{existed             ? st.mode & 07777
                     : type == kTypeTree ? new_folder_mode()
                                         : new_file_mode(),
                     mtime};
    if (type != kTypeTree) return restore_file(repo, fid, path, parent, meta);
    return restore_folder(repo, fid, path, parent, existed, meta, count, changed);
}

}  // namespace pm
