#include "desktop/wnd_password.h"

t_wndPassword::t_wndPassword(std::u16string_view prompt) : prompt(prompt) {}
bool t_wndPassword::onCommand(int, int) {
    return false;
}
