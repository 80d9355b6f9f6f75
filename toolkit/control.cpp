/*
 * Gives controls their child window, their commands to the parent and defaults that derived
 * classes override. create asks the virtual getStyles for the styles, then applies the visible
 * flag and adds the child style itself. An override therefore need not handle either.
 */
#include "toolkit/control.h"

#include "toolkit/skin.h"
#include "toolkit/text.h"

namespace ui = plat::ui;

t_control::~t_control() {
    ui::destroy_window(window);
}

t_size t_control::preferredSize() {
    return {0, 0};
}

void t_control::getStyles(uint32_t& style, uint32_t& exStyle) {
    style = ui::style::visible;
    exStyle = 0;
}

t_result t_control::create(t_errorChain& chain, t_wndEx* parent) {
    uint32_t style = 0, exStyle = 0;
    getStyles(style, exStyle);
    // Hidden before it existed: it starts hidden.
    if (!visible) style &= ~ui::style::visible;
    return t_wndEx::create(chain, parent, uintptr_t(intptr_t(id)), style | ui::style::child,
                           exStyle, 0, 0);
}

void t_control::notify(int code) {
    if (id < 0) return;
    // Code in the high 16 bits, id in the low 16: toggled from id 4 is 0xFFFE0004. The parent may
    // delete this control during the call.
    ui::send_message(parentWindow, ui::msg::command,
                     (uintptr_t(code & 0xFFFF) << 16) | uintptr_t(id & 0xFFFF), intptr_t(window));
}

void t_control::setVisible(bool show) {
    visible = show;
    ui::show_window(window, show);
}

void t_control::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skin::sheet);
}

t_size t_control::titleSize(uint32_t format) const {
    // Measuring needs no window: text is laid out the same everywhere.
    std::unique_ptr<ui::DrawContext> dc = ui::measure_context();
    return measureText(*dc, text_style::body, title, format);
}
