/*
 * Sets up the system's button and edit by giving t_control a class name, and answers size queries
 * with the dimensions passed in, whatever the text.
 */
#include "toolkit/system_controls.h"

namespace ui = plat::ui;

t_buttonStd::t_buttonStd(int id, std::u16string_view title, int width, int height)
    : t_control(id), width(width), height(height) {
    className = u"BUTTON";
    // The parameter hides the member of the same name, hence this->.
    this->title = t_str(title);
}

t_size t_buttonStd::preferredSize() {
    return {width, height};
}

t_edit::t_edit(int id, int width, int height, uint32_t extraStyle)
    : t_control(id), width(width), height(height), extraStyle(extraStyle) {
    className = u"EDIT";
}

t_size t_edit::preferredSize() {
    return {width, height};
}

void t_edit::getStyles(uint32_t& style, uint32_t& exStyle) {
    // WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, and WS_EX_CLIENTEDGE.
    style = ui::style::visible | 0x00810080 | extraStyle;
    // Both outputs are assigned, not combined, so bits the caller put there are lost.
    exStyle = 0x200;
}
