// The user's folders: the profile folder (USERPROFILE when set, else HOME)
// and the config folder of our programs.
#pragma once

#include <optional>
#include <string>

namespace plat {

// Host path, or nothing when neither variable is set.
std::optional<std::string> profile_folder();
// "pellomar" in XDG_CONFIG_HOME, else in .config of the profile folder (on
// Windows "Pellomar" in APPDATA, else in AppData\\Roaming of the profile);
// nothing without either. Not created here.
std::optional<std::string> config_folder();

}  // namespace plat
