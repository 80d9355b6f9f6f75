// Desktop notifications: a title, a text and an icon handed to the desktop's
// notification service (org.freedesktop.Notifications on the session bus).
// Used for the engine's message boxes and the desktop client's balloons.
// Never blocks and never fails loudly: a machine without a session bus or a
// notification service simply shows nothing. On Windows it shows nothing at
// all: there the engine's message boxes are real ones and a balloon belongs
// to the client's tray icon. Any thread.
#pragma once

#include <string_view>

namespace plat {

enum class MessageIcon { info, warning, error };

// PELLOMAR_NO_NOTIFY in the environment turns them off (the engine's tests).
void notify_desktop(std::u16string_view title, std::u16string_view text, MessageIcon icon);

}  // namespace plat
