// The UI watch list: the desktop processes the engine lives for. Adding runs
// on any thread (the routing thread adds for a hand-over); waiting runs on the
// main thread only. One lock guards the list and is never held while waiting
// on a process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm {

// The `wait_ui` module's init: an empty list.
int wait_ui_init();
// Watches the process, unless it does not exist (pid 0 included) or is
// listed already. False once the engine has decided to end (its last watched
// process ended): a client handed over then must start an engine anew.
bool wait_ui_add(uint32_t pid);
// Returns once every watched process has ended. Only the first entry is
// waited on at a time, for at most 5 s; an ended one is dropped, the last
// entry moves to the front, and the loop rests a second.
void wait_ui_wait();

}  // namespace pm
