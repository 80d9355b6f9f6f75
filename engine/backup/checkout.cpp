#include "engine/backup/checkout.h"

#include "engine/backup/path.h"
#include "engine/backup/restore_queue.h"
#include "engine/backup/sh_fcntl.h"
#include "engine/base/error.h"
#include "engine/base/file_io.h"
#include "engine/store/file.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"

namespace pm {
namespace {

bool has_read_key(repository& repo) {
    std::lock_guard<std::mutex> g(repo.lock);
    return repo.flags & kFlagReadKey;
}

}  // namespace

bool safe_entry_name(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    return name.find_first_of(std::u16string_view(u"/\\:\0", 4)) == std::u16string_view::npos;
}

int checkout_blob(repository& repo, const FID& fid, std::u16string_view target) {
    if (fid.is_null()) {
        // An empty file: nothing to read from the device.
        int fd = open_create_dirs(target, 0, 0);
        if (fd < 0) return error("checkout-fid: unable to create %S", target);
        plat::fs::close(fd);
        return 0;
    }
    ObjectData d = read_object(repo, fid);
    if (!d) return error("checkout-fid: unable to read hash file for %S (%s)", target, fid_text(fid));
    int fd = open_create_dirs(target, 0, 0);
    if (fd < 0) return error("checkout-fid: unable to create %S", target);
    ssize_t n = write_all(fd, d.data.get(), d.size);
    bool closed = plat::fs::close(fd) == 0;
    if (n != static_cast<ssize_t>(d.size) || !closed) {
        sh_unlink(target);
        return error("write error");
    }
    return 0;
}

namespace {

// Walks a version's folder; its files go to the queue's workers.
int walk_tree(repository& repo, RestoreQueue& queue, const FID& fid, std::u16string_view folder) {
    if (fid.is_null() && fid.type() == kTypeTree) {
        // An empty folder of the version: it is made, not read.
        if (sh_mkdirs(folder, 0700) != 0 && errno != EEXIST) return error("%S: %s", folder, errno_text(errno));
        return 0;
    }
    tree_object* t = lookup_tree(repo, fid);
    if (!t || parse_object(repo, *t, parse_tree) != 0) return error("failed to parse tree %s", fid_text(fid));
    std::u16string child;
    for (const tree_entry& e : t->entries) {
        // Names come from the device: nothing may land outside the target.
        if (!safe_entry_name(e.name)) {
            error("%S: refusing the entry name \"%S\" from the device", folder, e.name);
            continue;
        }
        if (join_path(child, folder, e.name) != 0) {
            error("%S%S: %s", folder, e.name, errno_text(ENAMETOOLONG));
            continue;
        }
        const FID& f = e.obj->fid;
        switch (f.type()) {
            case kTypeBlob: queue.blob(f, child); break;
            case kTypeFile: queue.file(f, child); break;
            case kTypeTree: walk_tree(repo, queue, f, child + u"/"); break;
            default: error("bad type: %d", f.type()); break;
        }
    }
    return 0;
}

}  // namespace

int checkout_tree(repository& repo, const FID& fid, std::u16string_view folder) {
    RestoreQueue queue(repo);
    return walk_tree(repo, queue, fid, folder);
}

int checkout_fid(repository& repo, const FID& fid, std::u16string_view target) {
    if (!has_read_key(repo)) return error("require reading key");
    uint8_t type = fid.type();
    if (type == kTypeCommit) return error("bad type (%s)%s", "COMMIT", fid_text(fid));
    if (type != kTypeBlob && type != kTypeFile && type != kTypeTree) return error("bad flag");
    FileStatus st;
    if (sh_lstat(target, st) == 0) {
        bool folder = st.mode & kModeFolder;
        if (type == kTypeTree ? !folder : !(st.mode & kModeFile)) return error("checkout-fid: file mode not match");
        int r = folder ? sh_remove_tree(target) : sh_unlink(target);
        if (r != 0) return error("%S: %s", target, errno_text(errno));
    }
    switch (type) {
        case kTypeBlob: return checkout_blob(repo, fid, target);
        case kTypeFile: {
            RestoreQueue queue(repo);  // its blocks on every core
            queue.file(fid, std::u16string(target));
            return queue.finish() == 0 ? 0 : -1;
        }
        default: {
            std::u16string folder(target);
            if (folder.empty() || (folder.back() != u'/' && folder.back() != u'\\')) folder += u'/';
            return checkout_tree(repo, fid, folder);
        }
    }
}

}  // namespace pm
