#include "desktop/wnd_checkout.h"

t_wndCheckout::t_wndCheckout(std::u16string_view root, std::u16string_view item, int64_t time,
                             bool isFolder)
    : deviceRoot(root), itemPath(item), time(time), isFolder(isFolder) {}
t_result t_wndCheckout::onCreate(t_errorChain& chain) {
    return t_dialog::onCreate(chain);
}
bool t_wndCheckout::onCommand(int, int) {
    return false;
}
