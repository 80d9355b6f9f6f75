#include "engine/store/fsck.h"

#include <atomic>
#include <cstdio>
#include <set>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/worker_pool.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"

namespace pm {
namespace {

void set_flag(repository& repo, object* o, uint32_t flag) {
    plat::MutexLock g(repo.lock);
    object_flags(repo, *o) |= flag;
}

// Scans one object folder; false when it could not be checked.
bool scan_folder(repository& repo, char hi, char lo) {
    std::u16string folder = repo.path_of(std::u16string(u"objects/") + static_cast<char16_t>(hi) +
                                         static_cast<char16_t>(lo));
    auto listing = sh_opendir(folder);
    if (!listing) {
        if (errno == ENOENT) return true;  // a folder never written to
        error("%S: %s", folder, errno_text(errno));
        return false;
    }
    bool ok = true;
    std::u16string name;
    while (listing->next(name)) {
        if (name.empty() || name[0] == u'.') continue;
        std::u16string path = folder + u"/" + name;
        auto fid = fid_from_text(name);
        if (!fid) {
            error("unknown file, remove it: %S", path);
            sh_remove(path);
            continue;
        }
        object* o = parse_object_ex(repo, *fid);
        if (!o) {
            error("parse_object_ex");
            error("bad file: %S", path);
            ok = false;
            continue;
        }
        set_flag(repo, o, kObjOnDisk);
    }
    return ok;
}

// Marks everything the commit reaches. Each object is walked once: the
// result is the same as walking shared objects again, and a damaged device
// whose objects refer to each other in a loop cannot make this run forever.
// The walk keeps its own stack, so deep histories do not exhaust the
// thread's. Returns 0 or the negated number of failures.
int mark_reachable(repository& repo, object* start) {
    int failures = 0;
    std::vector<object*> todo{start};
    std::set<object*> seen;
    while (!todo.empty()) {
        object* o = todo.back();
        todo.pop_back();
        if (!seen.insert(o).second) continue;
        if (o->fid.type() == kTypeCommit) {
            auto* c = static_cast<commit_object*>(o);
            if (parse_object(repo, *c, parse_commit) != 0) {
                error("failed to parse commit %s", fid_text(c->fid));
                --failures;
                continue;
            }
            set_flag(repo, c, kObjReachable);
            if (find_in_remove_list(repo, c->fid) >= 0) {
                // A removed version: its own object stays for the version list,
                // but what only its tree used may go.
                for (commit_object* p : c->parents) todo.push_back(p);
                continue;
            }
        } else {
            set_flag(repo, o, kObjReachable);
        }
        for (object* r : o->referrers) todo.push_back(r);
    }
    return failures;
}

}  // namespace

int fsck(repository& repo) {
    int errors = 0;
    {
        plat::MutexLock g(repo.lock);
        for (auto& [fid, o] : repo.registry)
            object_flags(repo, *o) &= ~(kObjOnDisk | kObjReachable);
        // Objects are about to be deleted: trees built before are looked for
        // again, not taken from what the last run remembers.
        repo.built_tree_known = false;
    }
    // The 256 object folders are read on every core: reading and
    // decrypting the metadata objects is most of the check's time (the
    // parsing itself goes one at a time under the repository's parse lock).
    static const char kLetters[] = "ABCDEFGHIJKLMNOP";
    std::atomic<int> failed_folders{0};
    {
        WorkerPool<int> scanners([&](int folder) {
            char hi = kLetters[folder / 16], lo = kLetters[folder % 16];
            if (!scan_folder(repo, hi, lo)) {
                warning("failed to check dir %S",
                        repo.path_of(std::u16string(u"objects/") + static_cast<char16_t>(hi) +
                                     static_cast<char16_t>(lo)));
                ++failed_folders;
            }
        });
        for (int folder = 0; folder < 256; ++folder) scanners.post(folder);
    }
    errors += failed_folders;
    FID head;
    if (read_head(repo, &head) != 0 || head.is_null()) {
        ++errors;
    } else {
        commit_object* c = lookup_commit(repo, head);
        if (!c || mark_reachable(repo, c) < 0) ++errors;
    }
    if (load_remove_list(repo) != 0) {
        ++errors;
    } else {
        FID stored;
        {
            plat::MutexLock g(repo.lock);
            stored = repo.remove_list_fid;
        }
        if (!stored.is_null())
            if (blob_object* b = lookup_blob(repo, stored)) set_flag(repo, b, kObjReachable);
    }
    if (errors > 0) return error("resolve the error above first");

    std::vector<FID> doomed;
    {
        plat::MutexLock g(repo.lock);
        for (auto& [fid, o] : repo.registry) {
            if (o->fid.is_null()) continue;  // names no file: an empty folder or file
            uint32_t flags = object_flags(repo, *o);
            if (!(flags & kObjOnDisk))
                std::printf("! %s is not on disk\n", fid_text(o->fid).c_str());
            if (!(flags & kObjReachable)) {
                std::printf("- %s is not reachable, remove it\n", fid_text(o->fid).c_str());
                doomed.push_back(o->fid);
            }
        }
    }
    for (const FID& f : doomed) {
        std::printf("removing %s ...\n", fid_text(f).c_str());
        sh_unlink(repo.path_of(fid_object_path(f)));
    }
    std::fflush(stdout);
    plat::MutexLock g(repo.lock);
    repo.remove_pending = false;
    return 0;
}

}  // namespace pm
