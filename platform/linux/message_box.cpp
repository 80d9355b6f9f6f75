#include "platform/message_box.h"

#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/unicode.h"

extern char** environ;

namespace plat {

void show_message_box(std::u16string_view title, std::u16string_view text, MessageIcon icon) {
    std::string t = narrow(title), body = narrow(text);
    std::string line = "message: " + t + ": " + body + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus || std::getenv("PELLOMAR_NO_NOTIFY")) return;
    const char* urgency = icon == MessageIcon::error ? "critical" : "normal";
    const char* args[] = {"notify-send", "-u", urgency, t.c_str(), body.c_str(), nullptr};
    pid_t pid;
    // notify-send (libnotify) talks to the desktop's notification service;
    // a machine without it simply keeps the line above.
    if (posix_spawnp(&pid, "notify-send", nullptr, nullptr, const_cast<char**>(args), environ) == 0)
        waitpid(pid, nullptr, 0);
}

}  // namespace plat
