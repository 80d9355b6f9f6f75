// The request runner of the desktop programs' windows: each exchange with
// the engine runs on the one worker thread this process keeps for it while
// the windows go on painting and answering the window system with the busy
// cursor, and what a person does meanwhile waits for the reply
// (plat::ui::run_while_busy). Installed once, on the UI thread, before the
// first window is made.
#pragma once

#include "desktop/engine_link.h"

// The runner itself, for a caller that wraps it (a test counting requests).
t_requestRunner busyRunner();
void installBusyRunner();
