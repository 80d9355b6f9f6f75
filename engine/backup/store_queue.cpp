#include "engine/backup/store_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/host/file_io.h"
#include "engine/store/file.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"

namespace {

// A full device: out of space, or out of this user's quota where the system
// keeps quotas (Windows reports a full quota as out of space).
bool is_no_space(int e) {
#ifdef EDQUOT
    if (e == EDQUOT) return true;
#endif
    return e == ENOSPC;
}

}  // namespace

namespace pm {
namespace {

// Blocks read ahead of the workers: one 2 MiB block for each while they
// wait for the device, small enough for the engine's memory target (each
// worker also seals into a buffer of its own).
constexpr size_t kReadAheadBytes = 8u << 20;
// Files below one identifier window, and how many of them go to a worker
// together: as many as calc_fids hashes side by side.
constexpr size_t kSmallFile = 65536;
constexpr size_t kSmallBatch = 64;

}  // namespace

StoreQueue::StoreQueue(repository& repo)
    : repo_(repo),
      block_(block_length(repository_version(repo))),
      pool_([this](Task& t) { run(t); }, 0, io_worker_threads()) {}

StoreQueue::~StoreQueue() {
    // The blocks still waiting are handed back unwritten as the pool ends.
    plat::MutexLock g(lock_);
    cancelled_ = true;
}

void StoreQueue::cancel() {
    plat::MutexLock g(lock_);
    cancelled_ = true;
}

void StoreQueue::add_failed(std::unique_ptr<StoreJob> job) {
    plat::MutexLock g(lock_);
    progress(*job).result = -1;
    progress(*job).read_done = progress(*job).done = true;
    jobs_.push_back(std::move(job));
}

void StoreQueue::add(std::unique_ptr<StoreJob> job, int fd) {
    StoreJob* j = job.get();
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(j->before.size, 0));
    const uint64_t blocks = size == 0 ? 0 : (size - 1) / block_ + 1;
    j->stored_tried = true;
    {
        plat::MutexLock g(lock_);
        progress(*j).blocks = blocks;
        progress(*j).block_fids.resize(static_cast<size_t>(blocks));
        jobs_.push_back(std::move(job));
    }
    // An empty file has no content to store: the null FID names it, as the
    // scan does for a new one. (Storing it as content would fail on every
    // run once its time changed.)
    bool failed = false;
    for (uint64_t i = 0; i < blocks && !failed; ++i) {
        if (!g_running.load()) {  // the engine is stopping: no message
            failed = true;
            break;
        }
        size_t len = i + 1 < blocks ? block_ : static_cast<size_t>(size - (blocks - 1) * block_);
        Buffer buf;
        {
            // Wait for room: the workers free it as they finish blocks.
            plat::MutexLock g(lock_);
            if (in_flight_ != 0 && in_flight_ + len > kReadAheadBytes && !small_.empty()) {
                g.unlock();
                post_small();  // what the workers must finish to make room
                g.lock();
            }
            while (in_flight_ != 0 && in_flight_ + len > kReadAheadBytes) changed_.wait(g);
            if (progress(*j).result != 0) {  // a block already failed (reported by its worker)
                failed = true;
                break;
            }
            in_flight_ += len;
            buf = buffer_for(len);
        }
        ssize_t got = buf ? read_all(fd, buf.get(), len) : -1;
        if (got != static_cast<ssize_t>(len)) {
            if (!buf)
                error("out of memory");
            else
                error("failed to read: %s", errno_text(j->read_error = got < 0 ? errno : EIO));
            plat::MutexLock g(lock_);
            give_back(std::move(buf), len);
            in_flight_ -= len;
            changed_.notify_all();
            failed = true;
            break;
        }
        {
            plat::MutexLock g(lock_);
            ++progress(*j).submitted;
        }
        if (blocks == 1 && len < kSmallFile) {
            small_.push_back(Part{j, i, std::move(buf), len});
            if (small_.size() == kSmallBatch) post_small();
            continue;
        }
        post_small();  // files keep their order on the way to the workers
        Task task;
        task.parts.push_back(Part{j, i, std::move(buf), len});
        pool_.post(std::move(task));
    }
    // The file was read while it was being stored: a change meanwhile means
    // what was stored may never have existed on disk.
    plat::fs::Status after;
    j->moved = plat::fs::fstat(fd, after) != 0 || after.size != j->before.size ||
               after.mtime != j->before.mtime;
    plat::MutexLock g(lock_);
    if (failed) progress(*j).result = -1;
    progress(*j).read_done = true;
    if (progress(*j).finished == progress(*j).submitted && !progress(*j).done) {
        // Nothing left with the workers: a failed read, or every block
        // already written (the table is then written here).
        if (progress(*j).result == 0 && blocks == 0) {
            progress(*j).fid = FID{};
        } else if (progress(*j).result == 0 && blocks == 1) {
            progress(*j).fid = progress(*j).block_fids[0];
        } else if (progress(*j).result == 0) {
            std::vector<FID> fids = progress(*j).block_fids;
            g.unlock();
            std::optional<FID> table = write_table(fids);
            g.lock();
            if (table)
                progress(*j).fid = *table;
            else
                progress(*j).result = -1;
        }
        progress(*j).done = true;
        changed_.notify_all();
    }
}

void StoreQueue::post_small() {
    if (small_.empty()) return;
    Task task;
    task.parts = std::move(small_);
    small_.clear();
    pool_.post(std::move(task));
}

void StoreQueue::run(Task& task) {
    bool cancelled;
    {
        plat::MutexLock g(lock_);
        cancelled = cancelled_;
    }
    std::vector<std::optional<FID>> fids(task.parts.size());
    if (!cancelled) {
        if (task.parts.size() == 1) {
            fids[0] = calc_fid(task.parts[0].data.get(), task.parts[0].length, kTypeBlob);
        } else {
            std::vector<std::pair<const void*, size_t>> contents;
            for (const Part& p : task.parts) contents.emplace_back(p.data.get(), p.length);
            calc_fids(contents, kTypeBlob, fids);
        }
    }
    for (size_t k = 0; k < task.parts.size(); ++k) {
        Part& part = task.parts[k];
        uint64_t blocks;
        {
            plat::MutexLock g(lock_);
            cancelled = cancelled_;
            blocks = progress(*part.job).blocks;
        }
        FID fid;
        bool ok = false;
        if (!cancelled) {
            errno = 0;  // a full device is told by this write's error alone
            ok = fids[k] && store_object(repo_, *fids[k], part.data.get()) == 0;
            // Told apart here, from the write's own error: free space
            // measured later depends on what other workers wrote or
            // removed meanwhile.
            if (!ok && fids[k] && is_no_space(errno)) {
                plat::MutexLock g(lock_);
                progress(*part.job).no_space = true;
            }
            if (ok) {
                fid = *fids[k];
            } else if (blocks == 1) {
                error("failed to write file");
            } else {
                error("failed to write block %d", static_cast<int64_t>(part.block));
            }
        }
        {
            plat::MutexLock g(lock_);
            give_back(std::move(part.data), part.length);
        }
        finish_block(part.job, part.block, fid, ok, part.length);
    }
}

StoreQueue::Buffer StoreQueue::buffer_for(size_t length) {
    if (length == block_ && !spare_.empty()) {
        Buffer b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    return Buffer(new (std::nothrow) uint8_t[length]);
}

void StoreQueue::give_back(Buffer b, size_t length) {
    if (b && length == block_ && spare_.size() < kReadAheadBytes / block_ + 1)
        spare_.push_back(std::move(b));
}

std::optional<FID> StoreQueue::write_table(const std::vector<FID>& blocks) {
    FID table;
    if (write_object(repo_, kTypeFile, blocks.data(), blocks.size() * 24, &table) != 0) {
        error("failed to write filetable");
        return std::nullopt;
    }
    return table;
}

void StoreQueue::finish_block(StoreJob* job, uint64_t block, const FID& fid, bool ok,
                              size_t length) {
    plat::MutexLock g(lock_);
    in_flight_ -= length;
    progress(*job).block_fids[static_cast<size_t>(block)] = fid;
    if (!ok) progress(*job).result = -1;
    ++progress(*job).finished;
    bool last = progress(*job).read_done && progress(*job).finished == progress(*job).submitted;
    if (last && progress(*job).result == 0) {
        if (progress(*job).blocks == 1) {
            progress(*job).fid = fid;
        } else {
            // The table names every block: it is written once all are. This
            // thread decided so under the lock; no other touches the job.
            std::vector<FID> fids = progress(*job).block_fids;
            g.unlock();
            std::optional<FID> table = write_table(fids);
            g.lock();
            if (table)
                progress(*job).fid = *table;
            else
                progress(*job).result = -1;
        }
    }
    if (last) progress(*job).done = true;
    changed_.notify_all();
}

std::unique_ptr<StoreJob> StoreQueue::take(bool wait) {
    if (wait) post_small();  // the job waited for may be among them
    plat::MutexLock g(lock_);
    if (jobs_.empty()) return nullptr;
    if (wait)
        while (!progress(*jobs_.front()).done) changed_.wait(g);
    if (!progress(*jobs_.front()).done) return nullptr;
    std::unique_ptr<StoreJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    // The workers are done with it: the outcome is the caller's now.
    job->result = progress(*job).result;
    job->fid = progress(*job).fid;
    job->no_space = progress(*job).no_space;
    return job;
}

int write_file_object(repository& repo, int fd, FID* out) {
    auto job = std::make_unique<StoreJob>();
    if (plat::fs::fstat(fd, job->before) != 0)
        return error("fail to _fstat64(): %s", errno_text(errno));
    if (job->before.size <= 0) return error("bad size");
    if (plat::fs::seek(fd, 0) < 0) return error("failed to seek: %s", errno_text(errno));
    StoreQueue queue(repo);
    queue.add(std::move(job), fd);
    std::unique_ptr<StoreJob> done = queue.take(true);
    if (!done || done->result != 0) return -1;
    *out = done->fid;
    return 0;
}

}  // namespace pm
