// Icons and type names for list rows, as the desktop shows them: a file's or
// folder's by its name alone (the file itself is never looked at, so names
// that exist only in a backup get them too), and the desktop icon theme's
// pictures by name. UI thread, after initToolkit.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/listview.h"

struct t_fileTypeInfo {
    t_str displayName;  // the path's last part
    t_str typeName;     // "纯文本文档", "文件夹", "XYZ 文件"
    t_icon smallIcon;   // 16 pixels
    t_icon largeIcon;   // 32 pixels
};

// For a path (native or host form) or a bare name.
t_fileTypeInfo fileTypeInfo(std::u16string_view path, bool isFolder);

// The icon theme's picture of this name ("drive-removable-media") at size
// pixels; null when the theme has none.
t_icon themeIcon(const std::string& name, int size);
