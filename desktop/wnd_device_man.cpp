#include "desktop/wnd_device_man.h"

struct t_wndDeviceMan::t_parts {};
t_wndDeviceMan::t_wndDeviceMan(t_kernal& kernal) : t_frame(u"沛洛备份 设备管理器", nullptr), kernal(kernal) {}
t_wndDeviceMan::~t_wndDeviceMan() = default;
t_result t_wndDeviceMan::onCreate(t_errorChain& chain) {
    return t_frame::onCreate(chain);
}
void t_wndDeviceMan::onDestroy() {
    plat::ui::post_quit(0);
}
bool t_wndDeviceMan::onCommand(int, int) {
    return false;
}
bool t_wndDeviceMan::onNotify(intptr_t* result, const plat::ui::NotifyHeader* header, uintptr_t wparam) {
    return t_frame::onNotify(result, header, wparam);
}
void t_wndDeviceMan::refreshList() {}
