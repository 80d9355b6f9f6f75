#include "platform/notify.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/unicode.h"

extern char** environ;

namespace plat {

void notify_desktop(std::u16string_view title, std::u16string_view text, MessageIcon icon) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus || std::getenv("PELLOMAR_NO_NOTIFY")) return;
    std::string t = narrow(title), body = narrow(text);
    const char* urgency = icon == MessageIcon::error ? "critical" : "normal";
    // The freedesktop icon names every icon theme has.
    const char* picture = icon == MessageIcon::error     ? "dialog-error"
                          : icon == MessageIcon::warning ? "dialog-warning"
                                                         : "dialog-information";
    // "--": a text that starts with "-" is still a text.
    const char* args[] = {
        "notify-send", "-a",      "沛洛备份",   "-i",    picture, "-u", urgency,  //
        "--",          t.c_str(), body.c_str(), nullptr,
    };
    // notify-send (libnotify) speaks the notification protocol for us. Its
    // complaints (no service on this bus) are not ours to print.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, "notify-send", &files, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return;
    // A notification service may be slow to start on first use; the caller
    // (a window's timer, a backup run) must not wait for it. The child is
    // reaped beside it.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace plat
