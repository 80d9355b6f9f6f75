#include "engine/backup/backup.h"

#include <fcntl.h>

#include <array>
#include <chrono>
#include <ctime>

#include "engine/backup/index.h"
#include "engine/backup/index_saver.h"
#include "engine/backup/store_queue.h"
#include "engine/backup/subscription.h"
#include "engine/base/clock.h"
#include "engine/base/codec.h"
#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/notice.h"
#include "engine/base/path.h"
#include "engine/base/thread.h"
#include "engine/json/json.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/file.h"
#include "engine/store/fsck.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"
#include "platform/message_box.h"
#include "platform/mutex.h"

namespace pm {

BackupProgress g_progress;

namespace {

plat::Mutex g_file_lock;
std::u16string g_current_file GUARDED_BY(g_file_lock);

plat::Mutex g_space_lock;
bool g_space_warned GUARDED_BY(g_space_lock) = false;
uint32_t g_space_warned_at GUARDED_BY(g_space_lock) = 0;  // seconds of the tick counter

constexpr int kSaveEvery = 10;
constexpr uint32_t kSaveSeconds = 6;
constexpr uint32_t kSpaceWarningGap = 3600;

void set_current_file(std::u16string_view path) {
    plat::MutexLock g(g_file_lock);
    g_current_file.assign(path.substr(0, kPathMax - 1));
}

void space_ran_out(repository& repo) {
    bool show;
    {
        plat::MutexLock g(g_space_lock);
        uint32_t now = tick_seconds();
        show = !g_space_warned || tick_distance(now, g_space_warned_at) >= kSpaceWarningGap;
        if (show) {
            g_space_warned = true;
            g_space_warned_at = now;
        }
    }
    if (show) {
        std::u16string root = repo.root;
        plat::show_message_box(
            u"沛洛备份 - 存储空间不足",
            wstrformat(u"存储空间不足：\n\n    备份设备(%S)中的剩余空间不足，沛洛备份\n"
                       u"不能继续自动备份，请清理磁盘空间或更换更大容量\n的备份设备。",
                       root),
            plat::MessageIcon::error);
    }
    error("insufficient space");
}

// Opens an entry's local file for the store queue; on failure the job is
// queued as failed (reported here).
void queue_entry(StoreQueue& queue, const index_entry& entry, int64_t& bytes, SkipList* skips) {
    auto job = std::make_unique<StoreJob>();
    job->path = entry.path;
    auto local = device_to_local(entry.path);
    if (!local) return queue.add_failed(std::move(job));
    job->local = *local;
    plat::fs::Fd fd(sh_open(*local, O_RDONLY, 0));
    if (!fd) {
        // Deleted since the scan: no failure, it leaves the version.
        if (errno == ENOENT || errno == ENOTDIR) {
            job->vanished = true;
        } else {
            if (skips) skips->add(*local, SkipReason::unreadable, errno);
            error("%S: %s", *local, errno_text(errno));
        }
        return queue.add_failed(std::move(job));
    }
    if (plat::fs::fstat(fd.get(), job->before) != 0) {
        fd.reset();
        error("stat error");
        return queue.add_failed(std::move(job));
    }
    bytes += job->before.size;
    set_current_file(*local);
    queue.add(std::move(job), fd.get());
    fd.reset();
    set_current_file(u"");
}

// The outcome of one stored file, taken in entry order. 1 stored (new FID),
// 0 unchanged, -1 failed; *space_out when the device is full.
int apply_job(repository& repo, const StoreJob& job, bool& space_out) {
    if (job.result != 0) {
        if (job.stored_tried &&
            (job.no_space || refresh_free_space(repo) < static_cast<uint64_t>(job.before.size)))
            space_out = true;
        return -1;
    }
    if (job.moved) {
        // Another program wrote the file while it was read: what was stored
        // may never have existed on disk. Tried again next run.
        return error("%S: changed while it was stored", job.local);
    }
    plat::MutexLock g(repo.lock);
    long at = find_entry(repo, job.path);
    if (at < 0) return -1;
    index_entry& e = repo.index[static_cast<size_t>(at)];
    e.flags &= ~kIndexChanged;
    // Times are kept in whole seconds: a file written again later in the
    // second it was stored would keep its time and size and look unchanged.
    // Such a file is read once more by the next run.
    if (job.before.mtime >= static_cast<int64_t>(std::time(nullptr)) - 1) e.flags |= kIndexChanged;
    e.mtime = job.before.mtime;
    e.size = job.before.size;
    if (e.fid == job.fid) return 0;
    e.fid = job.fid;
    return 1;
}

// After a failure: a new file's pending entry goes (the next scan finds it
// again); a changed one keeps its mark. A file deleted since the scan goes
// whatever it was: the version is of what is there.
void entry_failed(repository& repo, const std::u16string& path, bool vanished) {
    plat::MutexLock g(repo.lock);
    long at = find_entry(repo, path);
    if (at >= 0 && (vanished || repo.index[static_cast<size_t>(at)].pending()))
        repo.index.erase(repo.index.begin() + at);
}

// On the first run after the device was opened: entries whose object file
// is missing or of the wrong length (a device pulled before its cache was
// written, a file deleted by hand) are stored again.
void verify_index_objects(repository& repo) {
    std::vector<std::pair<std::u16string, FID>> stored;
    {
        plat::MutexLock g(repo.lock);
        if (repo.index_verified) return;
        repo.index_verified = true;
        for (const index_entry& e : repo.index)
            if (!e.pending() && !e.fid.is_null() &&
                (e.fid.type() == kTypeBlob || e.fid.type() == kTypeFile))
                stored.emplace_back(e.path, e.fid);
    }
    for (const auto& [path, fid] : stored) {
        FileStatus st;
        if (repo.stat_file(fid_object_path(fid), st) == 0 && object_file_size_ok(fid, st.size))
            continue;
        plat::MutexLock g(repo.lock);
        long at = find_entry(repo, path);
        if (at >= 0) repo.index[static_cast<size_t>(at)].flags |= kIndexChanged;
    }
}

struct Built {
    FID fid;
    size_t consumed = 0;
    int64_t mtime = 0;
    int64_t size = 0;
};

// The tree of a prefix (ending in "/") from entry i.
int build_tree(repository& repo, const std::vector<index_entry>& idx, size_t i,
               const std::u16string& prefix, Built& out) {
    std::vector<TreeItem> items;
    size_t k = i;
    out = Built{};
    while (k < idx.size() && idx[k].path.size() > prefix.size() &&
           idx[k].path.compare(0, prefix.size(), prefix) == 0) {
        std::u16string rest = idx[k].path.substr(prefix.size());
        size_t slash = rest.find(u'/');
        TreeItem item;
        if (slash != std::u16string::npos) {
            std::u16string name = rest.substr(0, slash);
            Built sub;
            if (build_tree(repo, idx, k, prefix + name + u"/", sub) != 0) return -1;
            if (sub.consumed == 0) {  // exactly "prefix/name/": an empty folder
                item = {idx[k].fid, 0, idx[k].mtime, name};
                ++k;
            } else {
                item = {sub.fid, sub.size, sub.mtime, name};
                k += sub.consumed;
            }
        } else {
            item = {idx[k].fid, idx[k].size, idx[k].mtime, rest};
            ++k;
        }
        item.name.resize(std::min(item.name.size(), kMaxNameUnits));
        out.mtime = std::max(out.mtime, item.mtime);
        out.size += item.size;
        items.push_back(std::move(item));
    }
    out.consumed = k - i;
    if (out.consumed == 0) return 0;
    std::string text = tree_text(items);
    // A tree that cannot be stored fails the whole run: no commit may name a
    // tree missing on the device.
    if (write_object(repo, kTypeTree, text.data(), text.size(), &out.fid) != 0) return -1;
    return 0;
}

// An MD5 of everything the trees are built from.
std::array<uint8_t, 16> tree_inputs(const std::vector<index_entry>& idx) {
    std::string bytes;
    size_t total = 0;
    for (const index_entry& e : idx) total += 2 * e.path.size() + 48;
    bytes.reserve(total);
    auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    for (const index_entry& e : idx) {
        uint64_t units = e.path.size();
        put(&units, sizeof units);
        put(e.path.data(), 2 * e.path.size());
        put(e.fid.b.data(), 24);
        put(&e.size, sizeof e.size);
        put(&e.mtime, sizeof e.mtime);
    }
    std::array<uint8_t, 16> digest;
    md5(bytes.data(), bytes.size(), digest.data());
    return digest;
}

}  // namespace

std::u16string current_file() {
    plat::MutexLock g(g_file_lock);
    return g_current_file;
}

void reset_space_warning() {
    plat::MutexLock g(g_space_lock);
    g_space_warned = false;
}

int write_tree(repository& repo, FID* out) {
    std::vector<index_entry> idx;
    {
        plat::MutexLock g(repo.lock);
        idx = repo.index;
    }
    int unmerged = 0;
    for (const index_entry& e : idx) {
        if (!(e.flags & kIndexUnmerged)) continue;
        if (++unmerged <= 10)
            error("%S: unmerged (%s)", e.path, fid_text(e.fid));
        else if (unmerged == 11)
            error("...");
    }
    if (unmerged) return error("resolve unmerged entries first");
    // Entries still pending were never stored: a tree must not name them.
    std::erase_if(idx, [](const index_entry& e) { return e.pending(); });
    std::array<uint8_t, 16> inputs = tree_inputs(idx);
    {
        // Trees are a function of these entries alone: the same entries give
        // the same root, already on the device if its object file is there.
        FID cached;
        bool known;
        {
            plat::MutexLock g(repo.lock);
            known = repo.built_tree_known && repo.built_tree_inputs == inputs;
            cached = repo.built_tree;
        }
        FileStatus st;
        if (known && repo.stat_file(fid_object_path(cached), st) == 0 &&
            object_file_size_ok(cached, st.size)) {
            *out = cached;
            return 0;
        }
    }
    Built root;
    if (build_tree(repo, idx, 0, u"/", root) != 0) return -1;
    if (root.consumed != idx.size()) return error("internal error");
    if (root.consumed == 0) {
        // Nothing subscribed: an empty root folder.
        std::string text = tree_text({});
        if (write_object(repo, kTypeTree, text.data(), text.size(), &root.fid) != 0) return -1;
    }
    *out = root.fid;
    plat::MutexLock g(repo.lock);
    repo.built_tree = root.fid;
    repo.built_tree_inputs = inputs;
    repo.built_tree_known = true;
    return 0;
}

int store_changed(repository& repo, SkipList* skips) {
    std::vector<std::u16string> todo;
    {
        plat::MutexLock g(repo.lock);
        for (const index_entry& e : repo.index)
            if (e.needs_store()) todo.push_back(e.path);
    }
    g_progress.stored = g_progress.unchanged = g_progress.failed = 0;
    g_progress.to_process = static_cast<int>(todo.size());
    if (todo.empty()) return 0;
    g_progress.storing = 2;
    int64_t bytes = 0;
    int since_save = 0;
    uint32_t saved_at = tick_seconds();
    bool space_out = false;
    bool ended = false;
    {
        IndexSaver saver(repo);
        StoreQueue queue(repo);
        // Files finish in the order they were given; each is counted and
        // saved exactly as if it had been stored alone.
        auto settle = [&](const StoreJob& job) {
            if (job.vanished) {
                entry_failed(repo, job.path, true);
                return true;
            }
            if (job.read_error && skips)
                skips->add(job.local, SkipReason::unreadable, job.read_error);
            int r = apply_job(repo, job, space_out);
            if (r > 0) ++g_progress.stored;
            if (r == 0) ++g_progress.unchanged;
            if (r < 0) {
                if (device_present(repo) != 0) {
                    error("offline");
                    return false;
                }
                if (space_out) {
                    space_ran_out(repo);
                    return false;
                }
                entry_failed(repo, job.path, false);
                ++g_progress.failed;
            }
            if (++since_save > kSaveEvery || tick_seconds() - saved_at >= kSaveSeconds) {
                saver.request();
                since_save = 0;
                saved_at = tick_seconds();
            }
            return true;
        };
        for (const std::u16string& path : todo) {
            if (!g_running.load()) break;
            index_entry entry;
            {
                plat::MutexLock g(repo.lock);
                long at = find_entry(repo, path);
                if (at < 0) continue;
                entry = repo.index[static_cast<size_t>(at)];
            }
            queue_entry(queue, entry, bytes, skips);
            while (!ended)
                if (auto job = queue.take(false))
                    ended = !settle(*job);
                else
                    break;
            if (ended) break;
        }
        if (ended) queue.cancel();  // what is still queued is not counted
        while (!ended)
            if (auto job = queue.take(true))
                ended = !settle(*job);
            else
                break;
        if (ended) queue.cancel();
    }  // the queue's workers and the saver end here
    if (bytes > 0 && g_progress.stored > 0)
        notice_push(wstrformat(u"已更新%d个新文件\n共%S字节。", g_progress.stored.load(),
                               format_size(bytes)));
    save_index(repo);
    g_progress.storing = 0;
    return 0;
}

int update_index(repository& repo, SkipList* skips) {
    if (load_index(repo) < 0) return error("failed to read index");
    if (load_subscriptions(&repo) < 0) return error("failed to read subscription");
    if (load_remove_list(repo) != 0) return error("failed to read commit remove list");
    if (save_remove_list(repo) != 0) return error("failed to write commit remove list");
    verify_index_objects(repo);

    {
        plat::MutexLock g(repo.lock);
        for (index_entry& e : repo.index) e.seen = false;
    }
    int counted = 0;
    std::vector<subscription> subs = subscriptions_copy();
    for (const subscription& s : subs) {
        if (!g_running.load()) break;
        if (scan_path(repo, s.local_path, skips) > 0) ++counted;
    }
    {
        plat::MutexLock g(repo.lock);
        size_t before = repo.index.size();
        std::erase_if(repo.index, [](const index_entry& e) { return !device_to_local(e.path); });
        if (repo.index.size() != before) ++counted;
    }
    if (!g_running.load()) return -1;
    for (const subscription& s : subs)
        if (drop_stale(repo, s.device_path) > 0) ++counted;
    if (!g_running.load()) return -1;
    store_changed(repo, skips);
    if (counted > 0 && save_index(repo) != 0) return -1;
    return 0;
}

int backup_device(repository& repo) {
    auto t0 = std::chrono::steady_clock::now();
    int flushes;
    int64_t flush_usec;
    {
        plat::MutexLock g(repo.lock);
        flushes = repo.sync_count;
        flush_usec = repo.sync_usec;
    }
    SkipList skips;
    if (update_index(repo, &skips) != 0) return error("failed to update");
    // A pass that ran to its end tells what it left out, also when the
    // version cannot be written: those files are missing either way.
    save_skipped(repo, skips, static_cast<int64_t>(std::time(nullptr)));
    if (commit_index(repo, write_tree, nullptr) != 0) return error("failed to commit");
    bool check;
    {
        plat::MutexLock g(repo.lock);
        check = repo.remove_pending;
        flushes = repo.sync_count - flushes;
        flush_usec = repo.sync_usec - flush_usec;
    }
    if (check) fsck(repo);
    // The cost of durability, kept apart: a run that wrote nothing says nothing.
    if (flushes > 0) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
        info("%S: backup run of %d ms, %d stored; device flushes: %d in %d.%03d ms", repo.root,
             static_cast<int>(ms.count()), g_progress.stored.load(), flushes,
             static_cast<int>(flush_usec / 1000), static_cast<int>(flush_usec % 1000));
    }
    return 0;
}

}  // namespace pm
