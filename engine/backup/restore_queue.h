// Restore on every core: the caller walks a version's folders while worker
// threads read, decrypt, check and write the files, and the blocks of a
// large file each at its own offset. Each failure is reported where it
// happens; a large file that could not be completed is deleted, as a
// restore one by one does. A restore writes below a temporary name; its
// messages name the user's path instead.
//
// Threads: blob, file and the destructor on one thread, shown on any; the
// workers are the queue's own.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "engine/backup/checkout.h"
#include "engine/base/fid.h"
#include "engine/base/worker_pool.h"

namespace pm {

struct repository;

class RestoreQueue {
  public:
    // Paths starting with real are reported as starting with shown.
    explicit RestoreQueue(repository& repo, std::u16string real = {}, std::u16string shown = {});
    ~RestoreQueue();  // waits until every file is restored or has failed
    RestoreQueue(const RestoreQueue&) = delete;
    RestoreQueue& operator=(const RestoreQueue&) = delete;

    // A BLOB (or the null FID of an empty file) to target, given meta.
    void blob(const FID& fid, std::u16string target, RestoreMeta meta = {});
    // A FILE object to target: its table is read here, its blocks go to the
    // workers. Once complete its length is checked against the table and it
    // gets meta; with sync it is also flushed to disk.
    void file(const FID& fid, std::u16string target, bool sync = false, RestoreMeta meta = {});
    // Waits for what was queued; the number of files that failed.
    int finish();
    // The path as messages name it.
    std::u16string shown(std::u16string_view path) const;

  private:
    struct Target;
    struct Task {
        FID fid;
        std::u16string target;         // a BLOB's target
        std::shared_ptr<Target> file;  // or the large file a block belongs to
        int64_t offset = 0;
        RestoreMeta meta;  // a BLOB's
    };
    void run(Task& task);
    void failed() { ++failures_; }

    repository& repo_;
    const std::u16string real_, shown_;
    std::atomic<int> failures_{0};
    // Last: its threads start once everything above exists, and end before
    // any of it goes.
    WorkerPool<Task> pool_;
};

// Writes the file a FILE object describes through the pipeline; a target
// that could not be completed is deleted. 0 or -1 (reported).
int checkout_file_object(repository& repo, const FID& fid, std::u16string_view target);

}  // namespace pm
