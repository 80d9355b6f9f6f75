// Trees: the content of one folder of the backed-up name space. Stored as
// the JSON text of an array of {"fid", "size", "mtime", "name"}; equal folders
// must give byte-identical text, since the FID decides whether a folder
// changed.
//
// Threads: parsing runs under the parse lock; a parsed tree never changes,
// so listing and path lookups read it without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json/json.h"
#include "engine/store/object.h"

namespace pm {

inline constexpr size_t kMaxNameUnits = 259;

// An entry as written into a tree object.
struct TreeItem {
    FID fid;
    int64_t size = 0;
    int64_t mtime = 0;
    std::u16string name;  // cut to kMaxNameUnits when written
};

// The stored text of a folder, entries in the order given.
std::string tree_text(const std::vector<TreeItem>& items);

// The TREE parser for parse_object.
int parse_tree(repository& repo, Cursor& cur, object& obj);

// The entries in name order as a JSON array, or null (reported).
json::Ref ls_tree(repository& repo, const FID& fid);
// The entry at a path ("/C/a/b") below a root tree: {"fid", "size",
// "mtime"}, an empty object when there is none, or null (reported).
json::Ref lookup_path(repository& repo, const FID& root, std::u16string_view path);

// The null TREE FID: an empty folder.
FID empty_tree_fid();

}  // namespace pm
