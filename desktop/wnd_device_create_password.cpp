#include "desktop/wnd_device_create_password.h"

t_wndDeviceCreatePassword::t_wndDeviceCreatePassword(t_kernal& kernal, const t_itemDevice_base& device)
    : kernal(kernal), device(device), hasPassword(device.hasPassword) {}
bool t_wndDeviceCreatePassword::onCommand(int, int) {
    return false;
}
