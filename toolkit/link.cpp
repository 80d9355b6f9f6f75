/*
 * Sizes and paints a link, and leaves the press and click handling to the shared pressRule. The
 * insets and the icon gap appear in both preferredSize and paint and must be changed together, or
 * the text no longer fits its own size.
 */
#include "toolkit/link.h"

#include <algorithm>

#include "toolkit/button.h"
#include "toolkit/text.h"

namespace ui = plat::ui;

t_link::t_link(int id, int skinNumber, bool plainUntilHover, std::u16string_view title,
               std::u16string_view icon)
    : t_control(id), plain(plainUntilHover), skinNumber(skinNumber), icon(icon, false) {
    this->title = t_str(title);
}

t_size t_link::preferredSize() {
    t_size s = titleSize();
    if (icon.loaded()) {
        s.cx += icon.size().cx + 4;
        s.cy = std::max(s.cy, icon.size().cy);
    }
    addToSize(s, 8, 4);
    return s;
}

void t_link::paint(ui::DrawContext& dc) {
    t_rect r = clientRect();
    drawSkin(r, dc, skinNumber);
    inflate(r, -4, -2);
    // The cut also moves the left edge of r past the icon and the gap, leaving r as the text's
    // space.
    if (icon.loaded()) icon.draw(dc, cutPiece(r, side::left, icon.size(), false, 4).rect);
    // Done after the icon is drawn, so only the text shifts when pressed.
    if (pressed) offset(r, 1, 1);
    // Disabled is tested first and wins over hovering.
    int style = !ui::is_enabled(window) ? text_style::disabled
                : hovering || !plain    ? text_style::link
                                        : text_style::body;
    drawText(r, dc, style, title, ui::dt::vcentre | ui::dt::single_line);
}

bool t_link::onMouse(uint32_t message, const ui::Point&, uintptr_t) {
    pressRule(*this, pressed, message);
    return true;
}

ui::Cursor t_link::getCursor() {
    return ui::Cursor::hand;
}
