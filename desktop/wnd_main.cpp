#include "desktop/wnd_main.h"

// Skeleton: the window, its layout and commands come next.

t_wndMain::t_wndMain() : t_frame(u"沛洛备份 v1.0", nullptr) {}
t_wndMain::~t_wndMain() = default;

struct t_wndMain::t_layouts {};

t_result t_wndMain::createMain(t_errorChain& chain) {
    if (failed(t_top::create(chain, nullptr, 0, plat::ui::style::overlapped_window, 0, 0, 0))) {
        chain.addLine(u"框架创建失败");
        return failure();
    }
    return success();
}

t_result t_wndMain::onCreate(t_errorChain& chain) {
    if (failed(kernal.init(chain))) return failure();
    if (failed(t_frame::onCreate(chain))) return failure();
    return startStatus(chain);
}

bool t_wndMain::onClose() {
    plat::ui::show_window(window, false);
    return false;
}

void t_wndMain::onDestroy() {
    stopStatus();
    plat::ui::post_quit(0);
}

bool t_wndMain::onCommand(int, int) {
    return false;
}

bool t_wndMain::onNotify(intptr_t* result, const plat::ui::NotifyHeader* header, uintptr_t wparam) {
    return t_frame::onNotify(result, header, wparam);
}

bool t_wndMain::chosenVersionTime(int64_t&) {
    return false;
}
t_result t_wndMain::refresh(t_errorChain&) {
    return success();
}
t_result t_wndMain::refreshDevices(t_errorChain&) {
    return success();
}
void t_wndMain::relayout() {
    onSize();
    plat::ui::invalidate(window);
}
