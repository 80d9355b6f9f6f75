// A check box drawn by the toolkit: a 12-pixel box and its text on a skin.
// Only a release inside the box and its text (the hit rectangle, known once
// a layout has asked for the preferred size) toggles it; every release on
// the control tells the parent (notification::toggled), toggled or not. UI
// thread.
#pragma once

#include <string_view>

#include "toolkit/control.h"

class t_checkbox : public t_control {
  public:
    t_checkbox(int id, std::u16string_view title, int skinNumber);

    // The hit rectangle from (4, 4) plus 4 pixels below; measuring stores
    // the hit rectangle.
    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;
    // Every mouse message is taken.
    bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam) override;

    // Repaints; sends nothing.
    void setChecked(bool value);
    bool isChecked() const { return checked; }

    int skinNumber;
    t_rect hitRect;
    bool checked = false;
};

// The hit rectangle of a 12-pixel mark (a check box's or an option's), 2
// pixels and one line of text in the body style, starting at (left, top):
// at least 12 pixels high.
t_rect markHitRect(std::u16string_view text, int left, int top);
// Draws the mark (a check box's, or with `option` an option's) and the text
// in the hit rectangle.
void drawMarkAndText(plat::ui::DrawContext& dc, const t_rect& hit, std::u16string_view text,
                     bool option, bool on);
