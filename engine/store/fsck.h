// The consistency check: reads every object file, finds what the kept
// versions need, reports objects named but missing, and deletes object files
// nothing kept refers to. It is how removed versions free space and how
// objects of interrupted runs are cleaned up.
//
// Threads: runs on the backup thread, reading the object folders on worker
// threads; flags change under the repository lock.
#pragma once

namespace pm {

struct repository;

// 0 when the check completed and the clean-up ran; -1 otherwise, and then
// nothing was deleted but unknown files in the object folders.
int fsck(repository& repo);

}  // namespace pm
