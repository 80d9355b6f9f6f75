// The engine's message boxes: always a line on the error stream, then on
// Linux a desktop notification where a session bus exists, on Windows a
// message box shown by a thread of its own. Never blocks. PELLOMAR_NO_NOTIFY
// in the environment leaves only the line (tests).
#pragma once

#include <string_view>

#include "platform/notify.h"

namespace plat {

void show_message_box(std::u16string_view title, std::u16string_view text, MessageIcon icon);

}  // namespace plat
