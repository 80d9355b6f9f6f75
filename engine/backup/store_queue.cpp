#include "engine/backup/store_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/host/file_io.h"
#include "engine/store/file.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"

namespace pm {
namespace {

// Blocks read ahead of the workers: enough to keep every core busy with
// 2 MiB blocks, small enough for the engine's memory target.
constexpr size_t kReadAheadBytes = 12u << 20;

}  // namespace

StoreQueue::StoreQueue(repository& repo)
    : repo_(repo), block_(block_length(repository_version(repo))), pool_([this](Task& t) { run(t); }) {}

StoreQueue::~StoreQueue() {
    // The blocks still waiting are handed back unwritten as the pool ends.
    std::lock_guard<std::mutex> g(lock_);
    cancelled_ = true;
}

void StoreQueue::cancel() {
    std::lock_guard<std::mutex> g(lock_);
    cancelled_ = true;
}

void StoreQueue::add_failed(std::unique_ptr<StoreJob> job) {
    job->result = -1;
    job->read_done = job->done = true;
    std::lock_guard<std::mutex> g(lock_);
    jobs_.push_back(std::move(job));
}

void StoreQueue::add(std::unique_ptr<StoreJob> job, int fd) {
    StoreJob* j = job.get();
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(j->before.size, 0));
    j->stored_tried = true;
    j->blocks = size == 0 ? 0 : (size - 1) / block_ + 1;
    j->block_fids.resize(static_cast<size_t>(j->blocks));
    {
        std::lock_guard<std::mutex> g(lock_);
        jobs_.push_back(std::move(job));
    }
    // An empty file has no content to store: the null FID names it, as the
    // scan does for a new one. (Storing it as content would fail on every
    // run once its time changed.)
    bool failed = false;
    for (uint64_t i = 0; i < j->blocks && !failed; ++i) {
        if (!g_running.load()) {  // the engine is stopping: no message
            failed = true;
            break;
        }
        size_t len = i + 1 < j->blocks ? block_ : static_cast<size_t>(size - (j->blocks - 1) * block_);
        {
            // Wait for room: the workers free it as they finish blocks.
            std::unique_lock<std::mutex> g(lock_);
            changed_.wait(g, [&] { return in_flight_ == 0 || in_flight_ + len <= kReadAheadBytes; });
            if (j->result != 0) {  // a block already failed (reported by its worker)
                failed = true;
                break;
            }
            in_flight_ += len;
        }
        Buffer buf;
        {
            std::lock_guard<std::mutex> g(lock_);
            buf = buffer_for(len);
        }
        ssize_t got = buf ? read_all(fd, buf.get(), len) : -1;
        if (got != static_cast<ssize_t>(len)) {
            if (!buf)
                error("out of memory");
            else
                error("failed to read: %s", errno_text(got < 0 ? errno : EIO));
            std::lock_guard<std::mutex> g(lock_);
            give_back(std::move(buf), len);
            in_flight_ -= len;
            changed_.notify_all();
            failed = true;
            break;
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            ++j->submitted;
        }
        pool_.post(Task{j, i, std::move(buf), len});
    }
    // The file was read while it was being stored: a change meanwhile means
    // what was stored may never have existed on disk.
    plat::fs::Status after;
    j->moved = plat::fs::fstat(fd, after) != 0 || after.size != j->before.size || after.mtime != j->before.mtime;
    std::unique_lock<std::mutex> g(lock_);
    if (failed) j->result = -1;
    j->read_done = true;
    if (j->finished == j->submitted && !j->done) {
        // Nothing left with the workers: a failed read, or every block
        // already written (the table is then written here).
        if (j->result == 0 && j->blocks == 0) {
            j->fid = FID{};
        } else if (j->result == 0 && j->blocks == 1) {
            j->fid = j->block_fids[0];
        } else if (j->result == 0) {
            g.unlock();
            int r = write_object(repo_, kTypeFile, j->block_fids.data(), j->block_fids.size() * 24, &j->fid);
            if (r != 0) error("failed to write filetable");
            g.lock();
            if (r != 0) j->result = -1;
        }
        j->done = true;
        changed_.notify_all();
    }
}

void StoreQueue::run(Task& task) {
    bool cancelled;
    {
        std::lock_guard<std::mutex> g(lock_);
        cancelled = cancelled_;
    }
    FID fid;
    bool ok = false;
    if (!cancelled) {
        ok = write_object(repo_, kTypeBlob, task.data.get(), task.length, &fid) == 0;
        if (!ok) {
            if (task.job->blocks == 1)
                error("failed to write file");
            else
                error("failed to write block %d", static_cast<int64_t>(task.block));
        }
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        give_back(std::move(task.data), task.length);
    }
    finish_block(task.job, task.block, fid, ok, task.length);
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
    if (b && length == block_ && spare_.size() < kReadAheadBytes / block_ + 1) spare_.push_back(std::move(b));
}

void StoreQueue::finish_block(StoreJob* job, uint64_t block, const FID& fid, bool ok, size_t length) {
    std::unique_lock<std::mutex> g(lock_);
    in_flight_ -= length;
    job->block_fids[static_cast<size_t>(block)] = fid;
    if (!ok) job->result = -1;
    ++job->finished;
    bool last = job->read_done && job->finished == job->submitted;
    if (last && job->result == 0) {
        if (job->blocks == 1) {
            job->fid = fid;
        } else {
            // The table names every block: it is written once all are.
            g.unlock();
            FID table;
            int r = write_object(repo_, kTypeFile, job->block_fids.data(), job->block_fids.size() * 24, &table);
            if (r != 0) error("failed to write filetable");
            g.lock();
            if (r != 0) job->result = -1;
            job->fid = table;
        }
    }
    if (last) job->done = true;
    changed_.notify_all();
}

std::unique_ptr<StoreJob> StoreQueue::take(bool wait) {
    std::unique_lock<std::mutex> g(lock_);
    if (jobs_.empty()) return nullptr;
    if (wait) changed_.wait(g, [&] { return jobs_.front()->done; });
    if (!jobs_.front()->done) return nullptr;
    std::unique_ptr<StoreJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    return job;
}

int write_file_object(repository& repo, int fd, FID* out) {
    auto job = std::make_unique<StoreJob>();
    if (plat::fs::fstat(fd, job->before) != 0) return error("fail to _fstat64(): %s", errno_text(errno));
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
