#include "platform/system_info.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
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

std::optional<CpuId> cpu_id() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return std::nullopt;
    CpuId id;
    char vendor[12];
    for (int i = 0; i < 4; ++i) {
        vendor[i] = static_cast<char>(b >> (8 * i));
        vendor[4 + i] = static_cast<char>(d >> (8 * i));
        vendor[8 + i] = static_cast<char>(c >> (8 * i));
    }
    id.vendor.assign(vendor, 12);
    if (!__get_cpuid(1, &a, &b, &c, &d)) return std::nullopt;
    id.signature = a;
    return id;
#else
    return std::nullopt;
#endif
}

std::optional<OsVersion> os_version() {
    utsname u;
    if (uname(&u) != 0) return std::nullopt;
    OsVersion v;
    if (std::sscanf(u.release, "%d.%d", &v.major, &v.minor) != 2) return std::nullopt;
    v.platform = 2;  // the NT platform id, kept so the text keeps its shape
    return v;
}

}  // namespace plat
