#include "desktop/wnd_main.h"

// Skeleton: the tray, the status poll and the timer come next.

t_result t_wndMain::startStatus(t_errorChain&) {
    return success();
}
void t_wndMain::stopStatus() {}

void t_wndMain::onTimer(uintptr_t) {}

intptr_t t_wndMain::defaultProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return t_frame::defaultProc(message, wparam, lparam);
}
