/*
 * Versions form a chain of commit objects, each holding a root tree and its predecessor, with
 * HEADER naming the newest. commit_index moves the chain forward: it reads the head, has the
 * caller write the tree, compares that with the head's tree and, when they differ, writes a commit
 * and then points HEADER at it. Reading runs the other way: commit_log starts at the head, and
 * walk_commits follows the parents, parsing each commit through parse_commit. The order of object,
 * sync and HEADER matters, since whoever reads a new head must be able to load what it names.
 */
#include "engine/store/commit.h"

#include <cstring>
#include <set>

#include "engine/base/buffer.h"
#include "engine/base/error.h"
#include "engine/host/safe_write.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"

namespace pm {
namespace {

// Inserting at the front turns a stored array [A, B] into parents [B, A], and walk_commits follows
// the front one, here B. The commit's own referrers gather what it points to: its tree and its
// parents.
void add_parent(commit_object& c, commit_object* p) {
    c.parents.insert(c.parents.begin(), p);  // the list ends up in reverse array order
    c.add_referrer(p);
}

int parse_json_commit(repository& repo, std::string_view text, commit_object& c) {
    int err;
    json::Ref v = json::parse(text, &err);
    // Valid JSON that is not an object, such as a bare array, ends here and is not tried again as
    // the text form.
    if (err != json::kSuccess || json::kind_of(v.get()) != json::Kind::object)
        return error("parse error");
    FID tree;
    json::Ref stamp = json::object_get(v.get(), "timestamp");
    json::Ref parents = json::object_get(v.get(), "parent");
    auto integer = [](const json::Ref& r) {
        return json::kind_of(r.get()) == json::Kind::int32 ||
               json::kind_of(r.get()) == json::Kind::int64;
    };
    if (!json::as_bytes(json::object_get(v.get(), "tree").get(), tree.b.data(), 24) ||
        !integer(stamp) || json::kind_of(parents.get()) != json::Kind::array)
        return error("commit %s corrupted", fid_text(c.fid));
    tree_object* t = lookup_tree(repo, tree);
    if (!t) return error("commit %s corrupted", fid_text(c.fid));
    c.tree = t;
    c.add_referrer(t);
    c.date = json::as_int64(stamp.get());
    for (size_t i = 0; i < json::array_length(parents.get()); ++i) {
        FID p;
        if (!json::as_bytes(json::array_at(parents.get(), i), p.b.data(), 24))
            return error("parent");
        // commit_tree stores the zero FID as the parent of the first version, so it means "no
        // parent" and is passed over.
        if (p.is_null()) continue;
        commit_object* pc = lookup_commit(repo, p);
        if (!pc) return error("parent");
        add_parent(c, pc);
    }
    return 0;
}

int parse_text_commit(repository& repo, Cursor cur, commit_object& c) {
    auto corrupted = [&] { return error("commit %s corrupted", fid_text(c.fid)); };
    char line[1024];
    // The line reader counts in 32 bits, so a longer rest is clamped rather than wrapped to a
    // negative length.
    int32_t left = static_cast<int32_t>(std::min<int64_t>(cur.left, INT32_MAX));
    const uint8_t* pos = cur.pos;
    buf_read_line(&pos, &left, line, sizeof line);
    auto tree = std::strncmp(line, "tree ", 5) == 0 ? fid_from_text(std::string_view(line + 5))
                                                    : std::nullopt;
    tree_object* t = tree ? lookup_tree(repo, *tree) : nullptr;
    if (!t) return corrupted();
    // A text that ends after its tree line has no timestamp.
    if (left == 0) return corrupted();
    buf_read_line(&pos, &left, line, sizeof line);
    if (std::strncmp(line, "timestamp ", 10) != 0) return corrupted();
    char* end = nullptr;
    long long stamp = std::strtoll(line + 10, &end, 10);
    // If end has not moved, no digits were read; a zero or negative time is refused as well.
    if (end == line + 10 || stamp <= 0) return corrupted();
    c.tree = t;
    c.add_referrer(t);
    c.date = stamp;
    // Only parent lines may follow the timestamp. Anything else fails the whole commit, so a
    // damaged tail is not silently dropped.
    while (left > 0) {
        buf_read_line(&pos, &left, line, sizeof line);
        auto p = std::strncmp(line, "parent ", 7) == 0 ? fid_from_text(std::string_view(line + 7))
                                                       : std::nullopt;
        if (!p) return corrupted();
        if (p->is_null()) continue;
        commit_object* pc = lookup_commit(repo, *p);
        if (!pc) return corrupted();
        add_parent(c, pc);
    }
    return 0;
}

void reset(commit_object& c) {
    c.parents.clear();
    c.referrers.clear();
    c.tree = nullptr;
    c.date = 0;
}

}  // namespace

int parse_commit(repository& repo, Cursor& cur, object& obj) {
    auto& c = static_cast<commit_object&>(obj);
    // Clearing first keeps a repeated parse from adding its parents and referrers to those of an
    // earlier one.
    reset(c);
    std::string_view text(reinterpret_cast<const char*>(cur.pos), static_cast<size_t>(cur.left));
    int err;
    json::parse(text, &err);
    // Commits of the older text form are not JSON at all.
    int r =
        err == json::kSuccess ? parse_json_commit(repo, text, c) : parse_text_commit(repo, cur, c);
    // Parents may have been added before a bad one was met, so a failed parse is emptied again
    // rather than left half filled.
    if (r != 0) reset(c);
    // The text parser works on a copy of the cursor, so the input is marked as consumed here,
    // after a failure too.
    cur.pos += cur.left;
    cur.left = 0;
    return r;
}

int read_head(repository& repo, FID* out) {
    *out = FID{};
    std::string text;
    // The safe write's reader: a HEADER lost by hand falls back to the head
    // before it rather than to "no versions".
    if (read_file_safe(repo.path_of(u"HEADER"), text, 4096) != 0) {
        // No HEADER means no version yet: success, with out already set to the zero FID.
        if (errno == ENOENT) return 0;
        return error("header: %s", errno_text(errno));
    }
    // The 24 bytes of a FID are written as 48 letters, so even a trailing newline makes the length
    // wrong.
    if (text.size() != 48) return error("format error");
    auto fid = fid_from_text(text);
    if (!fid) return error("format error");
    *out = *fid;
    return 0;
}

int write_head(repository& repo, const FID& fid) {
    // The head must never name a commit whose objects could still be lost
    // from the device's cache.
    if (repo.sync() != 0) return error("failed to write header file");
    std::string text = fid_text(fid);
    if (repo.write_file(u"HEADER", text.data(), text.size()) != 0)
        return error("failed to write header file");
    return 0;
}

int commit_tree(repository& repo, const FID& tree, const FID& parent, FID* out, int64_t when) {
    json::Ref c = json::object();
    json::object_add(c.get(), "tree", json::bytes(tree.b.data(), 24));
    json::object_add(c.get(), "timestamp",
                     json::int64(when ? when : static_cast<int64_t>(std::time(nullptr))));
    json::Ref parents = json::array();
    json::array_append(parents.get(), json::bytes(parent.b.data(), 24));
    json::object_add(c.get(), "parent", std::move(parents));
    std::string text = json::write(c.get());
    return write_object(repo, kTypeCommit, text.data(), text.size(), out);
}

int commit_index(repository& repo, const TreeWriter& write_tree, FID* out) {
    FID head;
    if (read_head(repo, &head) != 0) return error("failed to get header");
    FID tree;
    if (write_tree(repo, &tree) != 0) return error("failed to write-tree");
    if (!head.is_null()) {
        commit_object* c = lookup_commit(repo, head);
        if (!c || parse_object(repo, *c, parse_commit) != 0) return error("failed to parse commit");
        // The head already records this tree, so no commit is written and the head itself is the
        // result.
        if (c->tree && c->tree->fid == tree) {
            if (out) *out = head;
            return 0;
        }
    }
    FID commit;
    if (commit_tree(repo, tree, head, &commit) != 0) return error("failed to commit-tree");
    // HEADER moves last, so a failure in any earlier step leaves the old version as the head.
    if (write_head(repo, commit) != 0) return error("failed to write header");
    if (out) *out = commit;
    return 0;
}

int walk_commits(repository& repo, const FID& from, const std::function<bool(commit_object&)>& fn) {
    std::set<FID> seen;  // a damaged device may chain commits in a loop
    FID at = from;
    while (!at.is_null()) {
        // The check comes before the parse and the callback, so a commit in a loop reaches fn once
        // and is reported when met again.
        if (!seen.insert(at).second) return error("commit chain loops back to %s", fid_text(at));
        commit_object* c = lookup_commit(repo, at);
        if (!c || parse_object(repo, *c, parse_commit) != 0) return error("failed to parse commit");
        if (!fn(*c)) return 0;
        at = c->parents.empty() ? FID{} : c->parents.front()->fid;
    }
    return 0;
}

json::Ref commit_log(repository& repo, int64_t begin, int64_t end, int max) {
    FID head;
    if (read_head(repo, &head) != 0) return error_null("failed to get head"), json::Ref();
    if (load_remove_list(repo) != 0) return error_null("failed to get remove list"), json::Ref();
    json::Ref list = json::array();
    // The walk's result is not passed on: when the chain breaks midway, the versions listed so far
    // are still returned.
    walk_commits(repo, head, [&](commit_object& c) {
        // Skipped versions do not count as the one at or before begin. With begin 350 and version
        // 300 removed, the walk goes on and lists 200 instead.
        if ((end != 0 && c.date > end) || find_in_remove_list(repo, c.fid) >= 0) return true;
        // A version at or before begin is listed only while the list is empty. For dates 300, 200,
        // 100 and begin 150, the first two are listed and 100 stops the walk here; for begin 350,
        // 300 is listed and the last return ends the walk.
        if (json::array_length(list.get()) > 0 && begin != 0 && c.date <= begin) return false;
        json::Ref v = json::object();
        json::object_add(v.get(), "date",
                         json::integer(static_cast<int32_t>(static_cast<uint32_t>(c.date))));
        json::object_add(v.get(), "tree_fid", json::bytes(c.tree->fid.b.data(), 24));
        json::object_add(v.get(), "commit_fid", json::bytes(c.fid.b.data(), 24));
        json::array_append(list.get(), std::move(v));
        if (max != 0 && json::array_length(list.get()) >= static_cast<size_t>(max)) return false;
        return !(begin != 0 && c.date <= begin);
    });
    return list;
}

}  // namespace pm
