// Commits and the head. A COMMIT records one version: the root tree, the
// time and the previous version. "HEADER" names the newest.
//
// Threads: commit_index runs on the backup thread, commit_log on the request
// worker and in the console; HEADER is replaced by the safe write, so readers
// see the old or the new head.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

#include "engine/json/json.h"
#include "engine/store/object.h"

namespace pm {

// The COMMIT parser for parse_object: the JSON form, else the older text form.
int parse_commit(repository& repo, Cursor& cur, object& obj);

// The head, the zero FID when there is no version yet. 0 or -1 (reported).
int read_head(repository& repo, FID* out);
int write_head(repository& repo, const FID& fid);

// Writes a COMMIT of the tree with one parent (the zero FID for the first),
// made at `when` (seconds since 1970; now when 0).
int commit_tree(repository& repo, const FID& tree, const FID& parent, FID* out, int64_t when = 0);

// Builds the root tree of what is to be backed up; the backup run supplies it.
using TreeWriter = std::function<int(repository& repo, FID* tree)>;
// One version step: a new commit and head when the tree changed. The head
// afterwards goes to out. 0 or -1 (reported).
int commit_index(repository& repo, const TreeWriter& write_tree, FID* out);

// Walks the chain from a commit back through first parents, calling fn with
// each parsed commit until it returns false. A commit that cannot be parsed
// ("failed to parse commit") or one met twice ("commit chain loops back to
// %s", a damaged device) is reported and ends the walk: -1. 0 otherwise.
int walk_commits(repository& repo, const FID& from, const std::function<bool(commit_object&)>& fn);

// Versions newest first, as [{"date", "tree_fid", "commit_fid"}], within
// [begin, end] (0: open), at most max (0: all), plus the newest version at or
// before begin. Null (reported) when the head or the remove list cannot be
// read.
json::Ref commit_log(repository& repo, int64_t begin, int64_t end, int max);

}  // namespace pm
