/*
 * Writes the message to standard error, ignoring a failed write, then hands title, text and icon
 * to notify_desktop.
 */
#include "platform/message_box.h"

#include <unistd.h>

#include <string>

#include "platform/unicode.h"

namespace plat {

void show_message_box(std::u16string_view title, std::u16string_view text, MessageIcon icon) {
    std::string line = "message: " + narrow(title) + ": " + narrow(text) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    notify_desktop(title, text, icon);
}

}  // namespace plat
