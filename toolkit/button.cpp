/*
 * Measures and paints a push button and turns mouse messages into clicks. The preferred size
 * reserves the margins and icon gap that paint later takes off, so the two must change together.
 * Mouse messages go to pressRule, which updates the caller's flag and asks for a repaint, and
 * paint then picks the skin from that flag.
 */
#include "toolkit/button.h"

#include <algorithm>

#include "toolkit/text.h"

namespace ui = plat::ui;

t_button::t_button(int id, std::u16string_view title, int normalSkin, std::u16string_view icon)
    : t_control(id), normalSkin(normalSkin), icon(icon, true) {
    this->title = t_str(title);
}

t_size t_button::preferredSize() {
    t_size s = titleSize();
    if (icon.loaded()) {
        s.cx += icon.size().cx + 4;
        s.cy = std::max(s.cy, icon.size().cy);
    }
    // The 4 pixels paint takes off each side: a 24 by 24 icon beside 24 by 12 text gives 52 by 24,
    // then 60 by 32.
    addToSize(s, 8, 8);
    return s;
}

void t_button::paint(ui::DrawContext& dc) {
    t_rect r = clientRect();
    drawSkin(r, dc, hovering ? (pressed ? skin::buttonDown : skin::buttonUp) : normalSkin);
    inflate(r, -4, -4);
    // Moves the icon and text only; the skin is already drawn.
    if (pressed) offset(r, 1, 1);
    if (icon.loaded()) {
        icon.draw(dc, cutPiece(r, side::left, icon.size(), false, 0).rect);
        r.left += 4;
    }
    drawText(r, dc, text_style::body, title,
             ui::dt::centre | ui::dt::vcentre | ui::dt::single_line);
}

bool t_button::onMouse(uint32_t message, const ui::Point&, uintptr_t) {
    pressRule(*this, pressed, message);
    return true;
}

void pressRule(t_control& control, bool& pressed, uint32_t message) {
    switch (message) {
        case ui::msg::left_down:
            pressed = true;
            ui::invalidate(control.window);
            break;
        case ui::msg::left_up:
            if (!pressed) break;
            pressed = false;
            ui::invalidate(control.window);
            // Last: the parent may end the window (and this control) on it.
            control.notify(notification::clicked);
            break;
        case ui::msg::mouse_leave:
        case ui::msg::mouse_enter:
            pressed = false;
            ui::invalidate(control.window);
            break;
        default:
            break;
    }
}
