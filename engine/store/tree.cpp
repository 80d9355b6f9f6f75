/*
 * Converts directory listings between a JSON array and in-memory tree entries, and answers listing
 * and path queries over them. Writing goes through tree_text, which serialises items in the order
 * given. Reading goes through parse_tree, the callback that ls_tree and lookup_path hand to
 * parse_object; it validates each entry, resolves its fid to an object and leaves the entries
 * sorted by name. lookup_path's binary search depends on that sort, so the two must keep the same
 * ordering.
 */
#include "engine/store/tree.h"

#include <algorithm>

#include "engine/base/error.h"
#include "engine/json/json_get.h"
#include "engine/store/repository.h"

namespace pm {
namespace {

bool name_less(const std::u16string& a, const std::u16string& b) {
    // char16_t compares as an unsigned number, and a prefix sorts first.
    return a < b;
}

// Reads one entry; false for a missing or malformed key.
bool read_item(const json::Value* e, TreeItem& item) {
    // Key order and extra keys don't matter here. On false the item may be partly filled, since
    // the fid is read before the other fields are checked, so callers must discard it.
    if (json::kind_of(e) != json::Kind::object) return false;
    json::Ref fid = json::object_get(e, "fid");
    json::Ref size = json::object_get(e, "size");
    json::Ref mtime = json::object_get(e, "mtime");
    json::Ref name = json::object_get(e, "name");
    auto is_integer = [](const json::Ref& v) {
        return json::kind_of(v.get()) == json::Kind::int32 ||
               json::kind_of(v.get()) == json::Kind::int64;
    };
    const std::u16string* w = json::as_wstring(name.get());
    if (!json::as_bytes(fid.get(), item.fid.b.data(), 24) || !is_integer(size) ||
        !is_integer(mtime) || !w)
        return false;
    // Counted in UTF-16 units, the same limit tree_text cuts names to, so a name it wrote is not
    // refused here for length.
    if (w->size() > kMaxNameUnits) return false;
    item.size = json::as_int64(size.get());
    item.mtime = json::as_int64(mtime.get());
    item.name = *w;
    return true;
}

json::Ref entry_json(const tree_entry& e) {
    json::Ref o = json::object();
    json::object_add(o.get(), "fid", json::bytes(e.obj->fid.b.data(), 24));
    json::object_add(o.get(), "size", json::int64(e.size));
    json::object_add(o.get(), "mtime", json::int64(e.mtime));
    json::object_add(o.get(), "name", json::wstring(e.name));
    return o;
}

}  // namespace

FID empty_tree_fid() {
    FID f;
    f.b[7] = kTypeTree;
    return f;
}

std::string tree_text(const std::vector<TreeItem>& items) {
    json::Ref arr = json::array();
    for (const TreeItem& it : items) {
        json::Ref o = json::object();
        json::object_add(o.get(), "fid", json::bytes(it.fid.b.data(), 24));
        json::object_add(o.get(), "size", json::int64(it.size));
        json::object_add(o.get(), "mtime", json::int64(it.mtime));
        json::object_add(o.get(), "name",
                         json::wstring(std::u16string_view(it.name).substr(0, kMaxNameUnits)));
        json::array_append(arr.get(), std::move(o));
    }
    return json::write(arr.get());
}

int parse_tree(repository& repo, Cursor& cur, object& obj) {
    auto& tree = static_cast<tree_object&>(obj);
    tree.entries.clear();
    tree.referrers.clear();
    int err;
    json::Ref arr = json::parse(
        std::string_view(reinterpret_cast<const char*>(cur.pos), static_cast<size_t>(cur.left)),
        &err);
    if (err != json::kSuccess || json::kind_of(arr.get()) != json::Kind::array)
        return error("parse error");
    // The listing takes all the remaining input. The cursor is advanced before the entries are
    // checked, so it stays consumed even when one of them is rejected below.
    cur.pos += cur.left;
    cur.left = 0;
    size_t n = json::array_length(arr.get());
    // Built aside and moved into the tree only at the end: an error partway leaves tree.entries
    // empty, though add_referrer has already run for the earlier items.
    std::vector<tree_entry> entries;
    entries.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        TreeItem item;
        if (!read_item(json::array_at(arr.get(), i), item)) return error("bad format");
        uint8_t type = item.fid.type();
        if (type != kTypeTree && type != kTypeFile && type != kTypeBlob)
            return error("type %02x not expected", type);
        object* o = type == kTypeTree   ? static_cast<object*>(lookup_tree(repo, item.fid))
                    : type == kTypeFile ? static_cast<object*>(lookup_file(repo, item.fid))
                                        : static_cast<object*>(lookup_blob(repo, item.fid));
        if (!o) return error("lookup_xxx() error: %s", fid_text(item.fid));
        tree.add_referrer(o);
        entries.push_back({std::move(item.name), item.size, item.mtime, o});
    }
    // Each entry goes before the first one whose name is not smaller: a
    // stable sort of the reversed list gives the same order in n log n, so a
    // very wide folder costs no quadratic time.
    std::reverse(entries.begin(), entries.end());
    // With b1, a, b2 read in that order (b1 and b2 sharing a name), the reversed list b2, a, b1
    // sorts to a, b2, b1. Among duplicates the last one read comes first, and it is the one
    // lookup_path finds.
    std::stable_sort(entries.begin(), entries.end(), [](const tree_entry& a, const tree_entry& b) {
        return name_less(a.name, b.name);
    });
    tree.entries = std::move(entries);
    return 0;
}

json::Ref ls_tree(repository& repo, const FID& fid) {
    {
        // Held just for the flag test; the scope ends before the tree is looked up and parsed.
        plat::MutexLock g(repo.lock);
        if (!(repo.flags & kFlagReadKey)) return error_null("require reading key"), json::Ref();
    }
    json::Ref arr = json::array();
    // A null fid lists as an empty array, whereas failures return a null Ref, so callers can tell
    // them apart.
    if (fid.is_null()) return arr;
    tree_object* t = lookup_tree(repo, fid);
    if (!t || parse_object(repo, *t, parse_tree) != 0)
        return error_null("failed to parse tree"), json::Ref();
    for (const tree_entry& e : t->entries) {
        json::Ref o = entry_json(e);
        if (!o) {
            warning("failed to ls tree item");
            continue;
        }
        json::array_append(arr.get(), std::move(o));
    }
    return arr;
}

// A malformed path gives a null Ref; an empty path, "/" or a name not found gives an empty object.
// For "/a/b" the first round takes "a" and stops at the second slash, the next takes "b" and ends
// the loop. One trailing slash is accepted, so "/a/" gives the entry for "a".
json::Ref lookup_path(repository& repo, const FID& root, std::u16string_view path) {
    json::Ref empty = json::object();
    if (path.empty()) return empty;
    FID current = root;
    const tree_entry* found = nullptr;
    size_t pos = 0;
    for (;;) {
        if (pos >= path.size() || path[pos] != u'/')
            return error_null("bad path: %S", path), json::Ref();
        ++pos;
        if (pos == path.size()) break;
        size_t end = path.find(u'/', pos);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view component = path.substr(pos, end - pos);
        tree_object* t = current.is_null() ? nullptr : lookup_tree(repo, current);
        // An unparsable tree also counts as not found here, while ls_tree reports it as an error.
        if (!t || parse_object(repo, *t, parse_tree) != 0) return empty;
        auto it =
            std::lower_bound(t->entries.begin(), t->entries.end(), component,
                             [](const tree_entry& e, std::u16string_view c) { return e.name < c; });
        if (it == t->entries.end() || it->name != component) return empty;
        // Points into the tree's own vector, so it is valid only until those entries are cleared
        // or replaced.
        found = &*it;
        current = it->obj->fid;
        pos = end;
        if (pos == path.size()) break;
    }
    if (!found) return empty;
    json::Ref o = json::object();
    json::object_add(o.get(), "fid", json::bytes(found->obj->fid.b.data(), 24));
    json::object_add(o.get(), "size", json::int64(found->size));
    // Keeps the low 32 bits as a signed number, unlike the 64-bit mtime from ls_tree: 4294967301
    // becomes 5, and 2147483648 becomes -2147483648.
    json::object_add(o.get(), "mtime",
                     json::integer(static_cast<int32_t>(static_cast<uint32_t>(found->mtime))));
    return o;
}

}  // namespace pm
