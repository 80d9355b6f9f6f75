/*
 * Finds the user's folders from the environment: the first non-empty of USERPROFILE and HOME, and
 * for settings an absolute XDG_CONFIG_HOME or else .config below that profile.
 */
#include "platform/profile.h"

#include <cstdlib>

namespace plat {

std::optional<std::string> profile_folder() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* v = std::getenv(name);
        if (v && *v) return std::string(v);
    }
    return std::nullopt;
}

std::optional<std::string> config_folder() {
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        return std::string(x) + "/pellomar";
    auto home = profile_folder();
    if (!home) return std::nullopt;
    return *home + "/.config/pellomar";
}

}  // namespace plat
