/*
 * Answers two questions about the host through POSIX calls, who runs the process and which kernel
 * release it runs on, each giving nullopt when the call or the parse fails.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#if defined(__x86_64__) || defined(__i386__)
#endif

namespace plat {

std::optional<std::string> account_id() {
    uid_t uid = getuid();
    passwd pw;
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    return std::string(found->pw_name) + ":" + std::to_string(uid);
}

std::optional<OsVersion> os_version() {
    utsname u;
    if (uname(&u) != 0) return std::nullopt;
    OsVersion v;
    // Whatever follows the second number is ignored: "1.2.3-x" gives 1 and 2.
    if (std::sscanf(u.release, "%d.%d", &v.major, &v.minor) != 2) return std::nullopt;
    v.platform = 2;  // the NT platform id, kept so the text keeps its shape
    return v;
}

}  // namespace plat
