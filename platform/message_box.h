// The engine's message boxes: a desktop notification where a session bus
// exists, and always a line on the error stream. Never blocks.
#pragma once

#include <string_view>

#include "platform/notify.h"

namespace plat {

void show_message_box(std::u16string_view title, std::u16string_view text, MessageIcon icon);

}  // namespace plat
