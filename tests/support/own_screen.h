// A virtual screen of this test process's own. A popup menu grabs the
// pointer and the keyboard of its whole X server: on a screen shared with
// another test, that test's popups cannot open while one is up and its real
// clicks and key presses go to the grabbing program. Each GUI test process
// therefore draws on an Xvfb of its own, which the programs it starts
// inherit through DISPLAY.
#pragma once

namespace pm::test {

// Starts the screen (once) and points DISPLAY at it; it ends with the
// process. False, with DISPLAY left as it was, when no Xvfb can be started.
bool own_screen();
// Its X server's process (a child of this one), -1 when there is none.
int own_screen_server();

}  // namespace pm::test
