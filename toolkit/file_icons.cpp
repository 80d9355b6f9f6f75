/*
 * Hands both lookups to the platform layer, and turns its file type record into the toolkit's own
 * by moving each field.
 */
#include "toolkit/file_icons.h"

namespace ui = plat::ui;

t_fileTypeInfo fileTypeInfo(std::u16string_view path, bool isFolder) {
    ui::FileTypeInfo f = ui::file_type_info(path, isFolder);
    return {t_str(std::move(f.display_name)), t_str(std::move(f.type_name)),
            std::move(f.small_icon), std::move(f.large_icon)};
}

t_icon themeIcon(const std::string& name, int size) {
    return ui::theme_icon(name, size);
}
