#include "platform/ui_fonts.h"

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cerrno>

namespace plat::ui {

bool load_font_mapping(const std::string& host_path) {
    // fontconfig would only warn about a missing file and carry on.
    if (::access(host_path.c_str(), R_OK) != 0) return false;
    // A configuration of the system's files and ours, made current before
    // pango's font map first asks for one.
    FcConfig* config = FcInitLoadConfig();
    if (!config) {
        errno = EIO;
        return false;
    }
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(host_path.c_str()),
                              FcTrue) ||
        !FcConfigSetCurrent(config)) {
        FcConfigDestroy(config);
        errno = EINVAL;
        return false;
    }
    // The current configuration holds its own reference now.
    FcConfigDestroy(config);
    return true;
}

}  // namespace plat::ui
