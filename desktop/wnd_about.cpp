#include "desktop/wnd_about.h"

t_wndAbout::t_wndAbout() {
    title = u"关于 沛洛备份";
}
bool t_wndAbout::onCommand(int, int) {
    return false;
}
