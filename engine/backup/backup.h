// The backup run: brings one device up to date with the subscribed local
// paths and records the result as a new version.
//
// Threads: runs on the device watch thread, one device after the other. The
// progress counters and the current file are read by the status command on
// the request worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/backup/skipped.h"
#include "engine/base/fid.h"

namespace pm {

struct repository;

// Progress of the current store step.
struct BackupProgress {
    std::atomic<int> to_process{0};
    std::atomic<int> stored{0};
    std::atomic<int> unchanged{0};
    std::atomic<int> failed{0};
    std::atomic<int> storing{0};  // 2 while the store step runs
};
extern BackupProgress g_progress;

// The local path being stored, empty otherwise.
std::u16string current_file();

// One run: index update and store, a new version when anything changed, the
// consistency check when versions were removed. 0, or -1 ("failed to
// update", "failed to commit"). What it left out is kept in the host state
// (engine/backup/skipped.h).
int backup_device(repository& repo);
// The steps of a run; what they leave out goes to skips when given.
int update_index(repository& repo, SkipList* skips = nullptr);
int store_changed(repository& repo, SkipList* skips = nullptr);
// Builds and stores the trees of the whole index; the root tree's FID.
int write_tree(repository& repo, FID* out);

// Forgets when the last space warning was shown (tests).
void reset_space_warning();

}  // namespace pm
