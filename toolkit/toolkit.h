// The toolkit's start-up and main loop.
//
// initToolkit runs once, on the UI thread, before any window is created;
// every toolkit window then lives on that thread.
#pragma once

#include <string>

#include "toolkit/wnd.h"

// Starts the window system and sets the icon every top-level window shows
// (iconPath: a BMP or PNG file; empty for none). Fails with
// "InitCommonControlsEx 失败" when there is no display to start on.
t_result initToolkit(t_errorChain& chain, const std::string& iconPath);

// The program's main loop: runs until a quit is posted (the main window's
// destruction) and returns the quit's code. The accelerator table id is
// accepted for the callers' sake; no program of ours has one.
int runMessageLoop(uint16_t acceleratorId);

// The toolkit top-level window with exactly this title, or none.
t_window findToolkitWindow(std::u16string_view title);
