// The font mapping the desktop programs ship beside themselves: which
// installed face stands for the face names their windows ask for. Read once,
// on the UI thread, before platform/ui.h's init(), so the first text drawn
// already uses it.
#pragma once

#include <string>

namespace plat::ui {

// Adds the rules of a fontconfig file to the process's font configuration.
// False (errno set) when the file cannot be read or parsed; the system's own
// mapping stays in force then.
bool load_font_mapping(const std::string& host_path);

}  // namespace plat::ui
