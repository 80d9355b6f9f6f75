// Windows has no notification service a program without a window can hand
// a text to: a balloon belongs to a notification-area icon, which belongs
// to a window. The engine shows real message boxes instead
// (message_box.cpp), and the desktop client's balloons are its tray icon's
// (Shell_NotifyIconW in the window layer), so here nothing is shown.
#include "platform/notify.h"

namespace plat {

void notify_desktop(std::u16string_view, std::u16string_view, MessageIcon) {}

}  // namespace plat
