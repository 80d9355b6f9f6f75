// The engine's open devices: a keyed table from drive index (0..25) to an
// open repository handle, and the lock held while a device is looked up
// again, opened and added (one handle per device). Lookups pin the table; a removed device is closed once the last pin
// is gone (the device watch runs the deferred release every second).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/base/keyed_table.h"

namespace pm {

struct repository;

extern KTable* g_devices;
extern std::mutex g_device_lock;

int device_table_init();
// A pinned repository for the drive index, opening the device when it is
// not in the table yet; null when the drive holds none. Unpin with
// ktable_release(g_devices, repo).
repository* device_get(int index);
// Opens the drive's repository and adds it to the table (pinned, as
// device_get); a device made elsewhere queues its notice. A device another
// thread added meanwhile is returned as it is (pinned). Null when the drive
// holds none. Takes g_device_lock; any thread.
repository* open_device(int index);
// The drive index of an engine-form root ("/E/"): its second character must
// be an upper-case letter; -1 otherwise.
int root_index(std::u16string_view root);

// Set by commands that want a backup pass at once; wakes the device watch.
void request_backup();
bool take_backup_request();
void wake_device_watch();
// Backup passes completed since the engine started (the status reply carries
// it as "pass", so a client can wait for the pass it asked for).
extern std::atomic<int> g_passes;
extern std::atomic<bool> g_pass_running;
// Sleeps up to ms, returning early when woken.
void device_watch_sleep(uint32_t ms);

}  // namespace pm
