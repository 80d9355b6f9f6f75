/*
 * Measures, draws and toggles a check box around one stored rectangle. preferredSize computes
 * hitRect, and both paint and onMouse read it, so a box that was never measured shows only its
 * skin. If the title changes, preferredSize has to run again before the rectangle fits the new
 * text. Measuring and drawing use the same mark size and gap, which keeps the text inside the
 * rectangle.
 */
#include "toolkit/checkbox.h"

#include <memory>

#include "toolkit/skin.h"
#include "toolkit/text.h"

namespace ui = plat::ui;

namespace {

// A mark is 12 pixels square, with 2 pixels between it and its text.
constexpr int markSize = 12;
constexpr int markGap = 2;

ui::Rect toUi(const t_rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

t_rect markHitRect(std::u16string_view text, int left, int top) {
    std::unique_ptr<ui::DrawContext> dc = ui::measure_context();
    t_size s = measureText(*dc, text_style::body, text, ui::dt::single_line);
    t_rect r{left, top, left + s.cx, top + s.cy};
    // Text of 24 by 12 at (4, 4) gives right = 28 + 12 + 2 = 42 and bottom = 16.
    r.right += markSize + markGap;
    ensureExtent(r, side::bottom, markSize);
    return r;
}

void drawMarkAndText(ui::DrawContext& dc, const t_rect& hit, std::u16string_view text, bool option,
                     bool on) {
    t_rect rest = hit;
    t_rect mark = cutPiece(rest, side::left, {markSize, markSize}, false, markGap).rect;
    if (option)
        dc.option_mark(toUi(mark), on, true);
    else
        dc.check_box(toUi(mark), on, true);
    drawText(rest, dc, text_style::body, text, ui::dt::vcentre | ui::dt::single_line);
}

t_checkbox::t_checkbox(int id, std::u16string_view title, int skinNumber)
    : t_control(id), skinNumber(skinNumber) {
    this->title = t_str(title);
}

t_size t_checkbox::preferredSize() {
    hitRect = markHitRect(title, 4, 4);
    return {hitRect.right < 9 ? 8 : hitRect.right, hitRect.bottom + 4};
}

void t_checkbox::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skinNumber);
    // Before a layout measured it there is no hit rectangle to draw in.
    if (hitRect != t_rect{}) drawMarkAndText(dc, hitRect, title, false, checked);
}

bool t_checkbox::onMouse(uint32_t message, const ui::Point& p, uintptr_t) {
    if (message != ui::msg::left_up) return true;
    if (contains(hitRect, p.x, p.y)) {
        // Changed before notify runs, so a parent that calls isChecked while handling the command
        // reads the new state.
        checked = !checked;
        ui::invalidate(window);
    }
    notify(notification::toggled);
    return true;
}

void t_checkbox::setChecked(bool value) {
    checked = value;
    ui::invalidate(window);
}
