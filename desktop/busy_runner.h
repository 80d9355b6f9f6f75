// The request runner of the desktop programs' windows: each exchange with
// the engine runs on a thread of its own while the windows go on painting
// and answering the window system with the busy cursor, and what a person
// does meanwhile waits for the reply (plat::ui::run_while_busy). Installed
// once, on the UI thread, before the first window is made.
#pragma once

void installBusyRunner();
