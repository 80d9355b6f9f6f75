#include "engine/service/command_server.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>

#include "engine/backup/backup.h"
#include "engine/backup/checkout.h"
#include "engine/backup/skipped.h"
#include "engine/backup/subscription.h"
#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/notice.h"
#include "engine/base/path.h"
#include "engine/base/thread.h"
#include "engine/host/host_state.h"
#include "engine/ipc/ipc.h"
#include "engine/json/json_get.h"
#include "engine/service/device_table.h"
#include "engine/service/updater.h"
#include "engine/service/wait_ui.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/keys.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/clock.h"
#include "platform/mutex.h"

namespace pm {
namespace {

struct QueuedRequest {
    json::Ref request;
    ipc_port* port;
    int cmdid;
    uint32_t id;
    uint16_t from;
};

plat::Mutex g_queue_lock;
plat::CondVar g_queue_cv;
std::deque<QueuedRequest> g_queue GUARDED_BY(g_queue_lock);

bool has(const json::Value* req, const char* key) {
    for (const json::Member& m : json::members(req))
        if (m.key == key) return true;
    return false;
}

std::u16string wstr(const json::Value* req, const char* key) {
    if (!has(req, key)) return {};
    return json_get_wstr(req, key, kPathMax).value_or(u"");
}

// An optional 16-byte digest; false when present but malformed.
bool digest(const json::Value* req, const char* key, uint8_t out[16], bool& present) {
    present = false;
    if (!has(req, key)) return true;
    if (json_get_bin(req, key, out, 16) != 0) return false;
    present = true;
    return true;
}

json::Ref code(int c) {
    json::Ref o = json::object();
    json::object_add(o.get(), "code", json::integer(c));
    return o;
}

// The device of the request's root, pinned while the handler holds it.
struct Device : DevicePin {
    explicit Device(const json::Value* req)
        : DevicePin(device_get(root_index(wstr(req, "root")))) {}
};

json::Ref cmd_status(const json::Value*) {
    json::Ref o = json::object();
    bool any = false;
    int64_t skipped = 0;
    {
        KIteration it(g_devices);
        void* v;
        while (it.next(&v)) {
            any = true;
            skipped += skipped_count(*static_cast<repository*>(v));
        }
    }
    bool busy = g_progress.storing.load() == 2;
    if (!any) {
        json::object_add(o.get(), "code", json::integer(-1));
        json::object_add(o.get(), "summary", json::wstring(u"沛洛备份：备份设备未连接"));
    } else if (busy) {
        // In 64 bits: done * 1000 overflows an int past two million files.
        // The counters are read one by one while the run moves them (a new
        // run resets them): the result is held to 0..1000.
        int64_t done = int64_t{g_progress.stored.load()} + g_progress.unchanged.load() +
                       g_progress.failed.load() + 1;
        int64_t total = int64_t{g_progress.to_process.load()} + 1;
        if (total < 1) total = 1;
        int64_t per_mille = done * 1000 / total;
        per_mille = per_mille < 0 ? 0 : per_mille > 1000 ? 1000 : per_mille;
        double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        json::object_add(o.get(), "code", json::integer(1));
        json::object_add(o.get(), "summary", json::wstring(u"沛洛备份：正在执行备份..."));
        json::object_add(o.get(), "progress", json::integer(static_cast<int32_t>(per_mille)));
        json::object_add(o.get(), "progress_message",
                         json::wstring(wstrformat(u"正在备份(完成%.1f%%)", percent)));
    } else {
        json::object_add(o.get(), "code", json::integer(0));
        json::object_add(o.get(), "summary", json::wstring(u"沛洛备份：就绪"));
    }
    if (auto notice = notice_pop())
        json::object_add(o.get(), "bubble_message", json::wstring(*notice));
    // Beyond the protocol's keys: completed backup passes (clients that do
    // not know it ignore it).
    json::object_add(o.get(), "pass", json::integer(g_passes.load()));
    // And the device table's change number: a client asks for the device
    // list again only when it moved.
    json::object_add(o.get(), "devices", json::integer(device_changes()));
    // And how many files the last passes left out (CMD_LIST_SKIPPED says which).
    if (skipped > 0)
        json::object_add(
            o.get(), "skipped",
            json::integer(static_cast<int32_t>(std::min<int64_t>(skipped, INT32_MAX))));
    if (busy) {
        std::u16string file = current_file();
        if (!file.empty()) json::object_add(o.get(), "file_processing", json::wstring(file));
    }
    return o;
}

json::Ref cmd_subscribe(const json::Value* req) {
    std::u16string path = wstr(req, "local_path");
    return code(add_subscription(path, path));
}

json::Ref cmd_checkout(const json::Value* req) {
    FID fid;
    if (json_get_bin(req, "fid", fid.b.data(), 24) != 0)
        return error_null("missing fid"), json::Ref();
    Device dev(req);
    if (!dev) return code(-1);
    int failed = 0;
    // Beyond the protocol's keys: the time the restored file or folder gets
    // (a FID carries none; the entries inside a folder have their own).
    int64_t mtime = -1;
    if (has(req, "mtime") && (json_get_int64(req, "mtime", &mtime) != 0 || mtime < 0)) mtime = -1;
    int renamed = 0;
    json::Ref o = code(checkout_fid(*dev, fid, wstr(req, "path"), &failed, mtime, &renamed));
    // Beyond the protocol's keys: how many entries of a folder failed
    // (clients that do not know it just see -1).
    if (failed > 0) json::object_add(o.get(), "failed", json::integer(failed));
    // And how many names this system could not hold as stored (Windows).
    if (renamed > 0) json::object_add(o.get(), "renamed", json::integer(renamed));
    return o;
}

json::Ref cmd_lookup_path(const json::Value* req) {
    FID fid;
    if (json_get_bin(req, "fid", fid.b.data(), 24) != 0)
        return error_null("protocol error"), json::Ref();
    Device dev(req);
    if (!dev) return json::object();
    // A path that cannot be looked up (not starting with "/") is answered as
    // not found: a client waits for every reply, so none may be left out.
    json::Ref found = lookup_path(*dev, fid, wstr(req, "path"));
    return found ? std::move(found) : json::object();
}

json::Ref cmd_list_tree(const json::Value* req) {
    FID fid;
    if (json_get_bin(req, "fid", fid.b.data(), 24) != 0)
        return error_null("missing fid"), json::Ref();
    Device dev(req);
    if (!dev) return code(-1);
    json::Ref tree = ls_tree(*dev, fid);
    if (!tree) return code(-1);
    json::Ref o = code(0);
    json::object_add(o.get(), "tree", std::move(tree));
    return o;
}

json::Ref cmd_create_device(const json::Value* req) {
    uint8_t pw[16];
    bool present;
    if (!digest(req, "passwd", pw, present)) return code(-1);
    int index = root_index(wstr(req, "root"));
    int r = -1;
    if (index >= 0) {
        std::u16string root{static_cast<char16_t>(u'A' + index), u':', u'/'};
        repository repo;
        r = open_repository(repo, root, kOpenCreate, present ? pw : nullptr);
        close_repository(repo);
    }
    request_backup();
    return code(r);
}

json::Ref cmd_list_commits(const json::Value* req) {
    if (!has(req, "timeBegin") || !has(req, "timeEnd"))
        return error_null("protocol error"), json::Ref();
    int32_t begin = 0, end = 0;
    json_get_int(req, "timeBegin", &begin);
    json_get_int(req, "timeEnd", &end);
    Device dev(req);
    if (!dev) return code(-1);
    json::Ref log = commit_log(*dev, begin, end, 0);
    if (!log) return code(-1);
    json::Ref o = code(0);
    json::object_add(o.get(), "commit", std::move(log));
    return o;
}

json::Ref cmd_list_devices(const json::Value*) {
    json::Ref arr = json::array();
    KIteration it(g_devices);
    void* v;
    while (it.next(&v)) {
        auto* repo = static_cast<repository*>(v);
        std::u16string native = repo->root;
        // A run refreshes the sizes and a password change rewrites has_passwd
        // while this lists.
        int32_t has_passwd;
        {
            plat::MutexLock g(repo->lock);
            has_passwd = repo->has_passwd;
        }
        VolumeSpace space = volume_space(*repo);
        json::Ref o = json::object();
        json::object_add(o.get(), "path", json::wstring(std::u16string{native[0], u':', u'\\'}));
        json::object_add(o.get(), "has_passwd", json::integer(has_passwd));
        json::object_add(o.get(), "volume_size", json::int64(static_cast<int64_t>(space.total)));
        json::object_add(o.get(), "free_size", json::int64(static_cast<int64_t>(space.free)));
        if (int64_t n = skipped_count(*repo); n > 0)
            json::object_add(o.get(), "skipped",
                             json::integer(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX))));
        json::array_append(arr.get(), std::move(o));
    }
    return arr;
}

json::Ref cmd_query_unlocked(const json::Value* req) {
    Device dev(req);
    if (!dev) return code(-1);
    return code(unlock_query(*dev));
}

json::Ref cmd_change_passwd(const json::Value* req) {
    uint8_t old_pw[16], new_pw[16];
    bool has_old, has_new;
    if (!digest(req, "passwd_old", old_pw, has_old) || !digest(req, "passwd_new", new_pw, has_new))
        return code(-1);
    Device dev(req);
    if (!dev) return code(-1);
    const int r = change_password(*dev, has_old ? old_pw : nullptr, has_new ? new_pw : nullptr);
    devices_changed();  // has_passwd of the listing
    return code(r);
}

json::Ref cmd_unlock(const json::Value* req) {
    int32_t save = 0;
    if (!has(req, "save")) return error_null("protocol error"), json::Ref();
    json_get_int(req, "save", &save);
    uint8_t pw[16];
    bool present;
    if (!digest(req, "passwd", pw, present)) return code(-1);
    Device dev(req);
    if (!dev) return code(-1);
    unlock_read(*dev, present ? pw : nullptr, save != 0);
    devices_changed();  // it may be readable now
    return code(0);
}

// No reply, unless the sender asks with "ack" (an engine handing over its
// client): it learns whether the hand-over took.
json::Ref cmd_watch_ui(const json::Value* req) {
    int32_t pid;
    if (!has(req, "pid") || json_get_int(req, "pid", &pid) != 0) return json::Ref();
    bool taken = wait_ui_add(static_cast<uint32_t>(pid));
    if (!has(req, "ack")) return json::Ref();
    return code(taken ? 0 : -1);
}

json::Ref cmd_delete_device(const json::Value* req) {
    if (!has(req, "root")) return json::Ref();
    int r = -1;
    {
        Device dev(req);
        // A device of another host is never erased here: saying it will be
        // would report a failure as success.
        if (dev && created_here(*dev) == 0) {
            plat::MutexLock g(dev->lock);
            dev->flags |= kFlagDestroy;
            r = 0;
            devices_changed();
        }
    }
    request_backup();
    return code(r);
}

json::Ref cmd_list_subscriptions(const json::Value* req) {
    if (!has(req, "root") || !has(req, "tree")) return json::Ref();
    Device dev(req);
    if (!dev) return code(-1);
    load_subscriptions(&*dev);
    json::Ref o = code(0);
    json::object_add(o.get(), "subscriptions", list_subscriptions());
    return o;
}

json::Ref cmd_unsubscribe(const json::Value* req) {
    std::u16string path;
    if (has(req, "device_path")) {
        path = device_to_local(wstr(req, "device_path")).value_or(u"");
    } else {
        path = wstr(req, "local_path");
    }
    int r = path.empty() ? -1 : remove_subscription(path);
    request_backup();
    return code(r);
}

json::Ref cmd_remove_commit(const json::Value* req) {
    if (!has(req, "root") || !has(req, "commit_fid")) return json::Ref();
    FID commit;
    if (json_get_bin(req, "commit_fid", commit.b.data(), 24) != 0) return code(-1);
    int r = -1;
    {
        Device dev(req);
        FID head;
        if (dev && created_here(*dev) == 0 && read_head(*dev, &head) == 0 && head != commit &&
            load_remove_list(*dev) == 0)
            r = add_to_remove_list(*dev, commit);
    }
    request_backup();
    return code(r);
}

json::Ref cmd_path_stat(const json::Value* req) {
    if (!has(req, "local_path")) return json::Ref();
    json::Ref o = code(0);
    json::object_add(o.get(), "stat", json::integer(1));
    return o;
}

json::Ref cmd_backup_now(const json::Value*) {
    // The pass that will serve this request: the next one, or the one after
    // a pass already under way (it may have scanned before the request).
    int target = g_passes.load() + (g_pass_running.load() ? 2 : 1);
    request_backup();
    json::Ref o = code(0);
    json::object_add(o.get(), "pass", json::integer(target));
    return o;
}

// What the last backup pass over the device left out, and why.
json::Ref cmd_list_skipped(const json::Value* req) {
    Device dev(req);
    if (!dev) return code(-1);
    std::vector<Skipped> items;
    int64_t count = 0, time = 0;
    if (load_skipped(*dev, items, count, time) != 0) return code(-1);
    json::Ref arr = json::array();
    for (const Skipped& s : items) json::array_append(arr.get(), skipped_json(s));
    json::Ref o = code(0);
    json::object_add(o.get(), "count", json::int64(count));
    json::object_add(o.get(), "time", json::int64(time));
    json::object_add(o.get(), "skipped", std::move(arr));
    return o;
}

json::Ref cmd_nothing(const json::Value*) {
    return json::Ref();
}

json::Ref cmd_check_update(const json::Value*) {
    updater_request_check();
    return json::Ref();
}

struct Command {
    int cmdid;
    json::Ref (*handler)(const json::Value*);
};

// In the order of the protocol's table.
constexpr Command kCommands[] = {
    {CMD_STATUS, cmd_status},
    {CMD_SUBSCRIBE, cmd_subscribe},
    {CMD_CHECKOUT, cmd_checkout},
    {CMD_LOOKUP_PATH, cmd_lookup_path},
    {CMD_LIST_TREE, cmd_list_tree},
    {CMD_CREATE_DEVICE, cmd_create_device},
    {CMD_LIST_COMMITS, cmd_list_commits},
    {CMD_LIST_DEVICES, cmd_list_devices},
    {CMD_QUERY_UNLOCKED, cmd_query_unlocked},
    {CMD_UNLOCK, cmd_unlock},
    {CMD_CHANGE_PASSWD, cmd_change_passwd},
    {CMD_WATCH_UI, cmd_watch_ui},
    {CMD_DELETE_DEVICE, cmd_delete_device},
    {CMD_LIST_SUBSCRIPTIONS, cmd_list_subscriptions},
    {CMD_UNSUBSCRIBE, cmd_unsubscribe},
    {CMD_REMOVE_COMMIT, cmd_remove_commit},
    {CMD_NOP, cmd_nothing},
    {CMD_PATH_STAT, cmd_path_stat},
    {CMD_CHECK_UPDATE, cmd_check_update},
    {CMD_BACKUP_NOW, cmd_backup_now},
    {CMD_LIST_SKIPPED, cmd_list_skipped},
};

}  // namespace

json::Ref run_command(int cmdid, const json::Value* request) {
    for (const Command& c : kCommands)
        if (c.cmdid == cmdid) return c.handler(request);
    return json::Ref();
}

namespace {

// Requests beyond this wait nowhere: the sender is answered "busy" (code -1)
// at once. Only a runaway client fills it; the desktop client asks one at a
// time.
constexpr size_t kMaxQueued = 256;
bool g_worker_busy GUARDED_BY(g_queue_lock) = false;

void send_reply(ipc_port* port, uint16_t to, uint32_t id, const json::Value* reply) {
    std::vector<uint8_t> packet = ipc_command_packet(to, id, json::write(reply));
    ipc_send(port, 1, packet.data(),
             static_cast<uint32_t>(packet.size()));  // a client gone: dropped
}

}  // namespace

void request_handler(ipc_port* port, const uint8_t* packet, uint32_t length, int) {
    if (length < 16) {
        error("too short");
        return;
    }
    uint32_t id;
    std::memcpy(&id, packet + 12, 4);
    uint16_t from = static_cast<uint16_t>(packet[0] | packet[1] << 8);
    int err;
    json::Ref req = json::parse(
        std::string_view(reinterpret_cast<const char*>(packet + 16), length - 16), &err);
    if (err != json::kSuccess || json::kind_of(req.get()) != json::Kind::object) {
        error("bad message");
        return;
    }
    int32_t cmdid;
    if (!has(req.get(), "cmdid") || json_get_int(req.get(), "cmdid", &cmdid) != 0) {
        error("no cmdid");
        return;
    }
    if (cmdid == CMD_WATCH_UI) {
        // Taken here, not behind a long restore on the worker: a second
        // start waiting to hand its client over learns at once whether the
        // hand-over took.
        if (json::Ref reply = cmd_watch_ui(req.get())) send_reply(port, from, id, reply.get());
        return;
    }
    {
        plat::MutexLock g(g_queue_lock);
        if (g_queue.size() >= kMaxQueued) {
            error("request queue full: request %d of port %u refused", cmdid, from);
            send_reply(port, from, id, code(-1).get());
            return;
        }
        g_queue.push_back({std::move(req), port, cmdid, id, from});
    }
    g_queue_cv.notify_one();
}

void request_worker_main(void*) {
    thread_started();
    while (g_running.load()) {
        QueuedRequest r;
        {
            plat::MutexLock g(g_queue_lock);
            while (g_queue.empty()) g_queue_cv.wait(g);
            r = std::move(g_queue.front());
            g_queue.pop_front();
            g_worker_busy = true;
        }
        json::Ref reply = run_command(r.cmdid, r.request.get());
        if (reply) send_reply(r.port, r.from, r.id, reply.get());
        plat::MutexLock g(g_queue_lock);
        g_worker_busy = false;
    }
}

void request_drain(ipc_port* port) {
    uint32_t quiet_since = tick_count();
    for (;;) {
        bool idle;
        {
            plat::MutexLock g(g_queue_lock);
            idle = g_queue.empty() && !g_worker_busy;
        }
        // The routing thread may hold a packet between the mailbox and the
        // queue: only a quiet spell counts as drained.
        if (!idle || !ipc_mailbox_empty(port))
            quiet_since = tick_count();
        else if (tick_elapsed(tick_count(), quiet_since, 200))
            return;
        plat::sleep_ms(10);
    }
}

}  // namespace pm
