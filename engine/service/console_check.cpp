#include "engine/service/console_check.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/file.h"
#include "engine/store/object.h"
#include "engine/store/object_verifier.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/unicode.h"

namespace pm {
namespace {

// No real tree is deeper than a path allows; a damaged device's may be.
constexpr int kMaxDepth = 260;

void indent(int depth) {
    for (int i = 0; i <= depth; ++i) std::fputs("  ", stdout);
}

// Before a version is walked, all of its objects go to the workers: its
// folders and file tables level by level (each level verified side by
// side), then every small file and block. The walk then only waits in its
// order; asked for folder by folder and file by file, the workers stood idle
// whenever the walk waited for the last of a batch. Only objects verified
// good are parsed here: the walk reports the others when it comes to them.
void prefetch_version(repository& repo, ObjectVerifier& verifier, const FID& root) {
    std::vector<FID> level{root}, contents;
    std::set<FID> expanded;  // a folder held in many places is read ahead once
    for (int depth = 0; !level.empty() && depth <= kMaxDepth; ++depth) {
        verifier.prefetch(level);
        std::vector<FID> next;
        for (const FID& c : level) {
            if (c.is_null() || !expanded.insert(c).second || !verifier.settled_ok(c)) continue;
            if (c.type() == kTypeFile) {
                file_object* f = lookup_file(repo, c);
                if (!f || parse_object(repo, *f, parse_file) != 0) continue;
                for (blob_object* b : f->blocks) contents.push_back(b->fid);
            } else if (c.type() == kTypeTree) {
                tree_object* t = lookup_tree(repo, c);
                if (!t || parse_object(repo, *t, parse_tree) != 0) continue;
                for (const tree_entry& e : t->entries)
                    (e.obj->fid.type() == kTypeBlob ? contents : next).push_back(e.obj->fid);
            }
        }
        level = std::move(next);
    }
    verifier.prefetch(contents);
}

int walk_file(repository& repo, ObjectVerifier& verifier, const FID& fid, int depth) {
    std::string text = fid_text(fid);
    indent(depth);
    std::printf("FILE | %s\n", text.c_str());
    if (verifier.verify(fid) != 0) return -1;
    file_object* f = lookup_file(repo, fid);
    if (!f) return error("failed to lookup file(%s)", text);
    if (parse_object(repo, *f, parse_file) != 0) return error("failed to parse file(%s)", text);
    for (blob_object* b : f->blocks)
        if (verifier.verify(b->fid) != 0) return error("%s", text);
    return 0;
}

int walk_tree(repository& repo, ObjectVerifier& verifier, const FID& fid, int depth) {
    std::string text = fid_text(fid);
    indent(depth);
    std::printf("TREE | %s\n", text.c_str());
    if (depth > kMaxDepth) return error("tree too deep(%s)", text);
    if (verifier.verify(fid) != 0) return error("%s", text);
    if (fid.is_null()) return 0;  // an empty folder names no object
    tree_object* t = lookup_tree(repo, fid);
    if (!t) return error("failed to lookup tree(%s)", text);
    if (parse_object(repo, *t, parse_tree) != 0) return error("failed to parse tree(%s)", text);
    for (const tree_entry& e : t->entries) {
        const FID& child = e.obj->fid;
        int r;
        switch (child.type()) {
            case kTypeBlob:
                r = verifier.verify(child);
                break;
            case kTypeFile:
                r = walk_file(repo, verifier, child, depth + 1);
                break;
            case kTypeTree:
                r = walk_tree(repo, verifier, child, depth + 1);
                break;
            default:
                r = error("bad tree item(%s)", fid_text(child));
                break;
        }
        if (r != 0) return error("%s", fid_text(child));
    }
    return 0;
}

uint32_t key_flags(repository& repo) {
    plat::MutexLock g(repo.lock);
    return repo.flags & (kFlagReadKey | kFlagWriteKey);
}

}  // namespace

int cmd_autocheck(std::span<const std::u16string> args) {
    if (args.size() < 2) usage("autocheck <REPOSITORY>\n  sample: autocheck I:\\");
        // The check reads every object into buffers of up to a few MiB on every
        // core. Kept in the heap and reused, they cost no page faults; given
        // back to the system after each object (the allocator's default for
        // blocks this large), faulting them in again took as long as the
        // reading itself. A short-lived process of its own: its memory goes
        // when it ends.
#ifdef M_MMAP_THRESHOLD  // glibc's allocator; others keep their own rules
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
    std::u16string root = path_from_outside(plat::narrow(args[1]));
    repository repo;
    if (open_repository(repo, root, 0, nullptr) != 0)
        return error("failed to open repository(%S)", args[1]);
    while (key_flags(repo) == 0) {
        std::fputs("Password: ", stdout);
        std::fflush(stdout);
        char line[128] = {};
        if (!std::fgets(line, 127, stdin)) std::exit(1);
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
        if (n == 0) std::exit(1);
        uint8_t digest[16];
        md5(line, n, digest);
        close_repository(repo);
        if (open_repository(repo, root, 0, digest) != 0)
            return error("failed to open repository(%S)", args[1]);
    }
    FID at;
    if (read_head(repo, &at) != 0) return error("failed to get head");
    // A removed version's content is freed by the next check of the device;
    // only its commit stays, to keep the chain. Its tree is not walked.
    if (load_remove_list(repo) != 0) return error("failed to get remove list");
    std::set<FID> seen;
    // Every object is verified once, however many versions hold it.
    ObjectVerifier verifier(repo);
    while (!at.is_null()) {
        std::string text = fid_text(at);
        if (!seen.insert(at).second) return error("commit chain loops back to %s", text);
        std::printf("COMMIT | %s\n", text.c_str());
        if (verifier.verify(at) != 0) return error("%s", text);
        commit_object* c = lookup_commit(repo, at);
        if (!c) return error("failed to lookup commit(%s)", text);
        if (parse_object(repo, *c, parse_commit) != 0)
            return error("parsing commit(%s) error", text);
        if (find_in_remove_list(repo, at) < 0) {
            prefetch_version(repo, verifier, c->tree->fid);
            if (walk_tree(repo, verifier, c->tree->fid, 0) != 0) return -1;
        }
        at = c->parents.empty() ? FID{} : c->parents.front()->fid;
        std::printf("\n");
    }
    close_repository(repo);
    std::printf("Done.\n");
    return 0;
}

int cmd_commit_log(std::span<const std::u16string> args) {
    if (args.size() < 2) usage("commit-log <REPOSITORY>\n  sample: commit-log I:\\");
    repository repo;
    if (open_repository(repo, path_from_outside(plat::narrow(args[1])), 0, nullptr) != 0)
        return error("failed to open repository(%S)", args[1]);
    if (load_remove_list(repo) != 0) return error("failed to get remove list");
    FID head;
    if (read_head(repo, &head) != 0) return error("failed to get head");
    walk_commits(repo, head, [&](commit_object& c) {
        std::printf("%s %d %s\n", fid_text(c.fid).c_str(), static_cast<int>(c.date),
                    find_in_remove_list(repo, c.fid) >= 0 ? "-" : "");
        return true;
    });
    {
        plat::MutexLock g(repo.lock);
        for (const auto& e : repo.remove_list) std::printf("- %s\n", fid_text(e.fid).c_str());
    }
    close_repository(repo);
    return 0;
}

}  // namespace pm
