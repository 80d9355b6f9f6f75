/*
 * Keeps one open repository per drive index in a shared table and hands out pins on it. A lookup
 * that misses goes on to open the drive, searching the table again under g_device_lock before
 * inserting, so g_devices must be set first. Separately, a flag and a condition variable let other
 * threads ask for a backup and cut the watch's sleep short.
 */
#include "engine/service/device_table.h"

#include <chrono>
#include <memory>
#include <string>

#include "engine/base/error.h"
#include "engine/base/notice.h"
#include "engine/store/repository.h"

namespace pm {

KTable* g_devices = nullptr;
std::atomic<int> g_passes{0};
std::atomic<bool> g_pass_running{false};
plat::Mutex g_device_lock;

namespace {

std::atomic<bool> g_backup_requested{false};
// Seconds modulo 1000000, times 1000: 1700000123 s gives 123, then 123000. The largest start,
// 999999000, still fits an int.
std::atomic<int> g_device_changes{
    static_cast<int>(std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1) %
                     1000000 * 1000)};
plat::Mutex g_wake_lock;
plat::CondVar g_wake;
bool g_woken GUARDED_BY(g_wake_lock) = false;

void close_device(void* value) {
    auto* repo = static_cast<repository*>(value);
    close_repository(*repo);
    delete repo;
}

}  // namespace

int device_table_init() {
    if (!g_devices) g_devices = ktable_create(2, 26, 1024, close_device);
    return g_devices ? 0 : -1;
}

int device_changes() {
    return g_device_changes.load();
}

void devices_changed() {
    ++g_device_changes;
}

// "/E/" gives 'E' - 'A' = 4; the size test comes first so that root[1] exists.
int root_index(std::u16string_view root) {
    if (root.size() < 2 || root[1] < u'A' || root[1] > u'Z') return -1;
    return root[1] - u'A';
}

DevicePin device_get(int index) {
    if (index < 0 || index > 25) return {};
    uint16_t key = static_cast<uint16_t>(index);
    if (DevicePin r(g_devices, ktable_get(g_devices, &key)); r) return r;
    return open_device(index);
}

DevicePin open_device(int index) {
    if (index < 0 || index > 25) return {};
    uint16_t key = static_cast<uint16_t>(index);
    std::u16string root{static_cast<char16_t>(u'A' + index), u':', u'/'};
    DevicePin repo;
    {
        plat::MutexLock g(g_device_lock);
        // Another thread may have opened the device since the caller looked:
        // two handles of one device would each keep an index and a registry
        // of their own.
        if (DevicePin r(g_devices, ktable_get(g_devices, &key)); r) return r;
        // Most drives hold no repository: that is no error worth a line.
        FileStatus st;
        if (sh_stat(root + kRepositoryFolder + u"/" + kVolumeInfo, st) != 0) return {};
        auto fresh = std::make_unique<repository>();
        if (open_repository(*fresh, root, 0, nullptr) != 0) return {};
        // The unique_ptr still owns the handle here, so a failed insert closes it and the return
        // deletes it.
        if (!ktable_insert(g_devices, &key, fresh.get(), false)) {
            close_repository(*fresh);
            return {};
        }
        fresh.release();  // the table's now
        devices_changed();
        // Pinned under the lock: no other opener comes in between.
        repo = DevicePin(g_devices, ktable_get(g_devices, &key));
    }
    // Only the thread that inserted the device gets this far, so racing openers queue one notice,
    // after the lock is released.
    if (repo && created_here(*repo) != 0)
        notice_push(wstrformat(
            u"备份设备(%S)"
            u"不是由本机创建。\n可以浏览该设备上的备份资料，\n但不能在该设备上更新备份。",
            repo->root));
    return repo;
}

void request_backup() {
    g_backup_requested = true;
    wake_device_watch();
}

// Reads and clears in one step: requests made since the last take merge into one.
bool take_backup_request() {
    return g_backup_requested.exchange(false);
}

void wake_device_watch() {
    {
        plat::MutexLock g(g_wake_lock);
        g_woken = true;
    }
    g_wake.notify_all();
}

// A wake that came before the call leaves g_woken set, so the sleep ends at once. The deadline is
// fixed up front, so a spurious wakeup does not lengthen it.
void device_watch_sleep(uint32_t ms) {
    plat::MutexLock g(g_wake_lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!g_woken && g_wake.wait_until(g, deadline)) {
    }
    g_woken = false;
}

}  // namespace pm
