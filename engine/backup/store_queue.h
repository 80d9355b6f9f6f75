// The store step's pipeline: the backup thread reads files block by block
// while worker threads hash, encrypt and write the blocks read before, so
// reading, hashing and writing overlap on every core. Finished files come
// back in the order they were given, so the index, the counters and the
// saves see them exactly as if they were stored one after the other.
//
// Memory: blocks waiting for a worker hold at most a fixed budget of bytes;
// the reader waits when it is spent.
//
// Threads: add and take on one thread (the backup thread); the workers are
// the queue's own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/fid.h"
#include "engine/base/worker_pool.h"
#include "platform/fs.h"
#include "platform/mutex.h"

namespace pm {

struct repository;

// One file on its way into the repository.
struct StoreJob {
    std::u16string path;   // the entry's device path
    std::u16string local;  // its local file
    plat::fs::Status before{};
    bool moved = false;         // size or time differ after reading
    bool stored_tried = false;  // storing began (not an open or status failure)
    bool vanished = false;      // the file was gone when it was to be opened (not reported)
    int read_error = 0;         // reading the file failed: the system's error
    // The outcome, set when take() hands the job back: 0 stored, -1 failed
    // (reported, silently when stopping).
    int result = 0;
    FID fid;
    bool no_space = false;  // a write failed because the device is full

  private:
    friend class StoreQueue;
    // While the job is queued it is shared with the workers: reached only
    // through StoreQueue::progress, which needs the queue's lock.
    struct Progress {
        int result = 0;
        FID fid;
        uint64_t blocks = 0;
        uint64_t submitted = 0;
        uint64_t finished = 0;
        bool read_done = false;
        bool done = false;
        bool no_space = false;
        std::vector<FID> block_fids;
    } progress_;
};

class StoreQueue {
  public:
    explicit StoreQueue(repository& repo);
    ~StoreQueue();  // waits for the workers' tasks; what they did not finish is dropped
    StoreQueue(const StoreQueue&) = delete;
    StoreQueue& operator=(const StoreQueue&) = delete;

    // Queues a job whose file could not be opened (result already -1).
    void add_failed(std::unique_ptr<StoreJob> job);
    // Reads the open file from where it stands and hands its blocks to the
    // workers; fd stays the caller's.
    void add(std::unique_ptr<StoreJob> job, int fd);
    // The oldest job once it is finished; null when it is not yet (and wait
    // is false) or the queue is empty.
    std::unique_ptr<StoreJob> take(bool wait);
    // Tasks not yet begun end without storing or reporting anything.
    void cancel();

  private:
    using Buffer = std::unique_ptr<uint8_t[]>;
    struct Part {
        StoreJob* job = nullptr;
        uint64_t block = 0;
        Buffer data;
        size_t length = 0;
    };
    // One block, or many small files: their identifiers are hashed side by
    // side (a file below 64 KiB costs a whole 64 KiB window each).
    struct Task {
        std::vector<Part> parts;
    };
    StoreJob::Progress& progress(StoreJob& job) REQUIRES(lock_) { return job.progress_; }
    Buffer buffer_for(size_t length) REQUIRES(lock_);
    void give_back(Buffer b, size_t length) REQUIRES(lock_);
    void run(Task& task);
    // Hands the small files gathered so far to the workers.
    void post_small();
    void finish_block(StoreJob* job, uint64_t block, const FID& fid, bool ok, size_t length);
    // The table naming a large file's blocks, written without the lock; its
    // FID, or null after reporting.
    std::optional<FID> write_table(const std::vector<FID>& blocks) EXCLUDES(lock_);

    repository& repo_;
    const size_t block_;
    plat::Mutex lock_;
    plat::CondVar changed_;  // a block or a job finished
    std::deque<std::unique_ptr<StoreJob>> jobs_ GUARDED_BY(lock_);
    size_t in_flight_ GUARDED_BY(lock_) = 0;  // bytes of queued and running blocks
    // Full-block buffers for reuse: fresh 2 MiB buffers cost page faults.
    std::vector<Buffer> spare_ GUARDED_BY(lock_);
    bool cancelled_ GUARDED_BY(lock_) = false;
    // Small files read but not yet handed to the workers; the adding
    // thread's alone.
    std::vector<Part> small_;
    // Last: its threads start once everything above exists, and end before
    // any of it goes.
    WorkerPool<Task> pool_;
};

// Stores an open local file (from its start) as a BLOB or a FILE object
// through the pipeline. 0, or -1 (reported; silently when the engine is
// stopping).
int write_file_object(repository& repo, int fd, FID* out);

}  // namespace pm
