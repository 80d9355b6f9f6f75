/*
 * Keeps the shared device table in step with the drives that are present and backs its devices up,
 * all from one loop that sleeps between cycles. The scan opens and drops devices, the pass then
 * walks the same table, and the deferred release comes last in the cycle. Clearing g_running ends
 * the loop, and g_pass_running lets the ending engine wait for a pass under way.
 */
#include "engine/service/device_watch.h"

#include "engine/backup/backup.h"
#include "engine/backup/subscription.h"
#include "engine/base/error.h"
#include "engine/base/thread.h"
#include "engine/service/device_table.h"
#include "engine/store/repository.h"
#include "platform/drives.h"

namespace pm {

void device_scan() {
    for (const plat::Drive& d : plat::list_drives()) {
        if (d.type == plat::DriveType::cdrom) continue;
        // The key is the letter's distance from A: drive E has key 4.
        uint16_t key = static_cast<uint16_t>(d.letter - 'A');
        if (!DevicePin(g_devices, ktable_get(g_devices, &key))) open_device(key);
    }
    KIteration it(g_devices);
    void* v;
    while (KEntry* e = it.next(&v))
        if (device_present(*static_cast<repository*>(v)) != 0) {
            it.remove(e);
            devices_changed();
        }
}

void backup_pass() {
    if (save_subscriptions() != 0) {
        error("failed to write subscription");
        return;
    }
    KIteration it(g_devices);
    void* v;
    while (KEntry* e = it.next(&v)) {
        auto* repo = static_cast<repository*>(v);
        if (device_present(*repo) != 0) {
            it.remove(e);
            devices_changed();
            continue;
        }
        if (created_here(*repo) != 0) continue;
        bool destroy;
        {
            // The lock covers only the reading of the flag and is free again before the repository
            // leaves the table.
            plat::MutexLock g(repo->lock);
            destroy = repo->flags & kFlagDestroy;
        }
        if (destroy) {
            // Copied before the removal, which gives the repository up for release, because
            // destroy_repository still needs the path.
            std::u16string root = repo->root;
            it.remove(e);
            devices_changed();
            destroy_repository(root);
            continue;
        }
        backup_device(*repo);
    }
}

void device_watch_main(void*) {
    thread_started();
    // Both start at 0, so the first cycle scans and backs up without waiting.
    int scan_countdown = 0, backup_countdown = 0;
    while (g_running.load()) {
        bool requested = take_backup_request();
        // A requested pass (a device just made, "back up now") must see
        // devices that appeared since the last scan.
        if (scan_countdown-- < 1 || requested) {
            device_scan();
            scan_countdown = 10;
        }
        if (requested || backup_countdown-- < 1) {
            g_pass_running = true;
            backup_pass();
            backup_countdown = 30;
            ++g_passes;
            g_pass_running = false;
        }
        ktable_run_deferred();
        device_watch_sleep(1000);
    }
}

}  // namespace pm
