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

}  // namespace plat
