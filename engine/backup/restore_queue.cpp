/*
 * Restores files on a pool of workers: a BLOB is one task, while a FILE's table is read on the
 * caller's thread and becomes one task per block. Block tasks share a Target through shared_ptr,
 * and whoever lets go of it last runs the destructor, which checks and closes the file or deletes
 * it. Failed files are counted in failures_, which finish returns once the pool is idle.
 */
#include "engine/backup/restore_queue.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/backup/checkout.h"
#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "platform/fs.h"

namespace pm {
namespace {

// Files queued ahead of the workers; each large file holds a descriptor
// until its last block is written.
constexpr size_t kQueued = 16;

}  // namespace

// A large file being filled by several workers: checked and closed when its
// last block is done, and deleted when one of them failed.
struct RestoreQueue::Target {
    RestoreQueue* queue;
    std::u16string path;
    plat::fs::Fd fd;
    int64_t length = 0;  // what the table promises
    bool sync = false;
    RestoreMeta meta;
    std::atomic<bool> failed{false};
    ~Target() {
        // Sealing needs the descriptor still open and may itself set failed, so it comes before
        // the close. A close can report a late write error, which counts as a failure unless one
        // was already reported.
        if (!failed.load()) seal();
        if (fd.close() != 0 && !failed.load()) {
            error("checkout-fid: unable to write %S (%s)", queue->shown(path), errno_text(errno));
            failed = true;
        }
        if (failed.load()) {
            sh_unlink(path);
            // Counted here, once for the file, however many of its blocks failed.
            queue->failed();
        }
    }
    void seal() {
        FileStatus st;
        // The metadata is applied before fsync so that the flush covers it too.
        if (apply_meta(fd.get(), meta) != 0 || plat::fs::fstat(fd.get(), st) != 0 ||
            (sync && plat::fs::fsync(fd.get()) != 0)) {
            error("checkout-fid: unable to write %S (%s)", queue->shown(path), errno_text(errno));
            failed = true;
        } else if (st.size != length) {
            error("checkout-fid: %S has %I64d bytes instead of %I64d", queue->shown(path), st.size,
                  length);
            failed = true;
        }
    }
};

RestoreQueue::RestoreQueue(repository& repo, std::u16string real, std::u16string shown)
    : repo_(repo),
      real_(std::move(real)),
      shown_(std::move(shown)),
      pool_([this](Task& t) { run(t); }, kQueued, io_worker_threads()) {}

RestoreQueue::~RestoreQueue() {
    finish();
}

void RestoreQueue::blob(const FID& fid, std::u16string target, RestoreMeta meta) {
    pool_.post(Task{fid, std::move(target), nullptr, 0, meta});
}

std::u16string RestoreQueue::shown(std::u16string_view path) const {
    // With real "/C/tmp" and shown "/C/doc", "/C/tmp/a" is reported as "/C/doc/a"; an empty real
    // changes nothing.
    if (real_.empty() || !path.starts_with(real_)) return std::u16string(path);
    return shown_ + std::u16string(path.substr(real_.size()));
}

void RestoreQueue::file(const FID& fid, std::u16string target, bool sync, RestoreMeta meta) {
    // The table is a row of 24-byte FIDs: a size of 48 means two blocks, 25 cannot be a table.
    if (fid.size() % 24 != 0) {
        error("bad size");
        return failed();
    }
    // Read before the target is opened, so a table that cannot be read leaves no file behind.
    ObjectData table = read_object(repo_, fid);
    if (!table) {
        error("checkout-fid: unable to read hash file for %S (%s)", shown(target), fid_text(fid));
        return failed();
    }
    plat::fs::Fd fd(open_create_dirs(target, 0, 0));
    if (!fd) {
        error("checkout-fid: unable to create %S (%s)", shown(target), errno_text(errno));
        return failed();
    }
    auto file = std::make_shared<Target>();
    file->queue = this;
    file->path = std::move(target);
    file->fd = std::move(fd);
    file->sync = sync;
    file->meta = meta;
    std::vector<FID> blocks(table.size / 24);
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::memcpy(blocks[i].b.data(), table.data.get() + i * 24, 24);
        // A FID carries its block's size, so the length and the offsets are known before any block
        // is read.
        file->length += static_cast<int64_t>(blocks[i].size());
    }
    int64_t offset = 0;
    for (const FID& block : blocks) {
        // Sizes of 2,097,152, 2,097,152 and 5 give offsets 0, 2,097,152 and 4,194,304. The local
        // file pointer keeps the Target alive until every block is posted, even if the first tasks
        // end early.
        pool_.post(Task{block, {}, file, offset, {}});
        offset += static_cast<int64_t>(block.size());
    }
}

int RestoreQueue::finish() {
    pool_.wait_idle();
    return failures_.load();
}

void RestoreQueue::run(Task& task) {
    if (!task.file) {
        if (checkout_blob(repo_, task.fid, task.target, shown(task.target), false, task.meta) != 0)
            failed();
    } else if (!task.file->failed.load()) {
        // Once a block has failed, the file's remaining tasks skip this work, as the file will be
        // deleted.
        ObjectData data = read_object(repo_, task.fid);
        if (!data) {
            error("checkout-fid: unable to read block for %S (%s)", shown(task.file->path),
                  fid_text(task.fid));
            task.file->failed = true;
        } else if (pwrite_all(task.file->fd.get(), data.data.get(), data.size, task.offset) !=
                   static_cast<ssize_t>(data.size)) {
            error("checkout-fid: unable to write %S (%s)", shown(task.file->path),
                  errno_text(errno));
            task.file->failed = true;
        }
    }
    // Let go inside run, not whenever the pool discards the task: the destructor may add to
    // failures_, which finish reads once the pool is idle.
    task.file.reset();  // the last block closes the file
}

int checkout_file_object(repository& repo, const FID& fid, std::u16string_view target) {
    {
        // The lock covers only the flag check and is released before the workers start.
        plat::MutexLock g(repo.lock);
        if (repo.flags & kFlagDestroy) return error("to destroy");
    }
    RestoreQueue queue(repo);
    queue.file(fid, std::u16string(target));
    return queue.finish() == 0 ? 0 : -1;
}

}  // namespace pm
