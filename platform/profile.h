// The user's profile folder: USERPROFILE when set, else HOME.
#pragma once

#include <optional>
#include <string>

namespace plat {

// Host path, or nothing when neither variable is set.
std::optional<std::string> profile_folder();

}  // namespace plat
