// The notice queue: short texts for the user (a backup's summary, a device
// made elsewhere) that the status command hands to the tray one at a time.
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace pm {

void notice_push(std::u16string text);
std::optional<std::u16string> notice_pop();

}  // namespace pm
