// The engine's open devices: a keyed table from drive index (0..25) to an
// open repository handle, and the lock held while a device is looked up
// again, opened and added (one handle per device). Lookups pin the table; a
// removed device is closed once the last pin is gone (the device watch runs
// the deferred release every second).
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/base/keyed_table.h"
#include "platform/mutex.h"

namespace pm {

struct repository;

extern KTable* g_devices;
extern plat::Mutex g_device_lock;

// A device pinned in the table: it stays open while the pin is held.
using DevicePin = KPin<repository>;

int device_table_init();
// The repository for the drive index, pinned, opening the device when it is
// not in the table yet; empty when the drive holds none.
DevicePin device_get(int index);
// Opens the drive's repository and adds it to the table (pinned, as
// device_get); a device made elsewhere queues its notice. A device another
// thread added meanwhile is returned as it is (pinned). Empty when the drive
// holds none. Takes g_device_lock; any thread.
DevicePin open_device(int index) EXCLUDES(g_device_lock);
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
// A number that changes whenever the table or a device's record does (a
// device opened or gone, its password or lock state changed): the status
// reply carries it as "devices", so a client asks for the device list only
// when it moved. It starts from the clock, so an engine started anew is
// unlikely to give a client the number it last saw.
int device_changes();
void devices_changed();
// Sleeps up to ms, returning early when woken.
void device_watch_sleep(uint32_t ms);

}  // namespace pm
