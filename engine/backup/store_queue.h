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

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/fid.h"
#include "engine/base/worker_pool.h"
#include "platform/fs.h"

namespace pm {

struct repository;

// One file on its way into the repository.
struct StoreJob {
    std::u16string path;    // the entry's device path
    std::u16string local;   // its local file
    plat::fs::Status before{};
    bool moved = false;     // size or time differ after reading
    bool stored_tried = false;  // storing began (not an open or status failure)
    bool vanished = false;      // the file was gone when it was to be opened (not reported)
    int result = 0;         // 0 stored, -1 failed (reported, silently when stopping)
    FID fid;

    // Shared with the workers, under the queue's lock.
    uint64_t blocks = 0;
    uint64_t submitted = 0;
    uint64_t finished = 0;
    bool read_done = false;
    bool done = false;
    std::vector<FID> block_fids;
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
    struct Task {
        StoreJob* job = nullptr;
        uint64_t block = 0;
        Buffer data;
        size_t length = 0;
    };
    Buffer buffer_for(size_t length);     // REQUIRES: lock_ held
    void give_back(Buffer b, size_t length);  // REQUIRES: lock_ held
    void run(Task& task);
    void finish_block(StoreJob* job, uint64_t block, const FID& fid, bool ok, size_t length);

    repository& repo_;
    const size_t block_;
    std::mutex lock_;
    std::condition_variable changed_;  // a block or a job finished
    std::deque<std::unique_ptr<StoreJob>> jobs_;
    size_t in_flight_ = 0;  // bytes of queued and running blocks
    // Full-block buffers for reuse: fresh 2 MiB buffers cost page faults.
    std::vector<Buffer> spare_;
    bool cancelled_ = false;
    // Last: its threads start once everything above exists, and end before
    // any of it goes.
    WorkerPool<Task> pool_;
};

// Stores an open local file (from its start) as a BLOB or a FILE object
// through the pipeline. 0, or -1 (reported; silently when the engine is
// stopping).
int write_file_object(repository& repo, int fd, FID* out);

}  // namespace pm
