// The commit remove list: versions the user deleted. They are hidden from the
// version list, and the next consistency check frees what only they used.
// Stored on the device as a BLOB named by "config/commit_remove_list".
//
// Threads: the list in the handle is guarded by the repository lock.
#pragma once

#include "engine/base/fid.h"

namespace pm {

struct repository;

// Loads the stored list unless the handle holds entries already. 0 or -1.
int load_remove_list(repository& repo);
// Stores the list when it changed. 0 or -1.
int save_remove_list(repository& repo);
// Appends the commit with the current time; marks the list changed and a
// check pending.
int add_to_remove_list(repository& repo, const FID& commit);
// The entry's position, or -1.
int find_in_remove_list(repository& repo, const FID& commit);

}  // namespace pm
