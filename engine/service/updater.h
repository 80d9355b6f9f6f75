// The updater thread: asks the update service whether a newer version
// exists, once a day after a check that succeeded, once an hour after one
// that failed, and at once when a client asks (CMD_CHECK_UPDATE). An
// installer it is told of is downloaded, checked (MD5 from the service, then
// the maker's signature) and run with "-background"; anything that does not
// verify is deleted and never run. After an installer has installed a new
// version, later checks of this engine run only say that it takes effect
// after a restart. The schedule lives in "update.dat" in the host state
// folder. See docs/updater.md.
#pragma once

#include <cstdint>

namespace pm {

// The thread body (thread_start), started after the request worker.
void updater_main(void* arg);

// Any thread: the updater checks at once (within a moment when it is
// waiting; after the check under way when one runs).
void updater_request_check();

}  // namespace pm
