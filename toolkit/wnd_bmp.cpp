/*
 * Paints the picture into the client area and reports a left button's release through notify,
 * leaving other mouse messages unhandled.
 */
#include "toolkit/wnd_bmp.h"

namespace ui = plat::ui;

t_size t_wndBmp::preferredSize() {
    return picture.size();
}

void t_wndBmp::paint(ui::DrawContext& dc) {
    picture.draw(dc, clientRect());
}

bool t_wndBmp::onMouse(uint32_t message, const ui::Point&, uintptr_t) {
    if (message != ui::msg::left_up) return false;
    notify(notification::clicked);
    return true;
}

ui::Cursor t_wndBmp::getCursor() {
    return id != -1 ? ui::Cursor::hand : ui::Cursor::arrow;
}
