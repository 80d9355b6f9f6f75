// The device watch thread: every second; a drive scan every 11th cycle
// (opens new devices, drops gone ones), a backup pass every 31st cycle or at
// once when asked, and the deferred release of removed devices.
#pragma once

namespace pm {

void device_watch_main(void* arg);
// One scan and one pass, as the thread runs them.
void device_scan();
void backup_pass();

}  // namespace pm
