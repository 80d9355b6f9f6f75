// Mountwise, the device wizard program: start-up, the wizard window, the
// loop. Exit codes: 0 when the wizard closes (finished, cancelled or closed),
// 36 when the window system cannot start, 42 when the wizard window cannot
// be made (the engine cannot be started or reached, a page fails).
#pragma once

#include <functional>

class t_wizardDevice;

// The whole program. shown, when given, is called once the wizard window is
// shown (tests drive the window from there).
int runMountwise(const std::function<void(t_wizardDevice&)>& shown = {});
