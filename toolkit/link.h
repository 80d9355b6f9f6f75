// A link: text (blue and underlined, or plain black until the pointer is
// over it) with an optional picture at its left, under the hand cursor. It
// clicks like a button; a disabled link shows grey, pressed-in text. UI
// thread.
#pragma once

#include <string_view>

#include "toolkit/control.h"
#include "toolkit/skin.h"

class t_link : public t_control {
  public:
    // plainUntilHover: black text until the pointer enters. icon: a picture
    // file in "image", not masked (empty: none).
    t_link(int id, int skinNumber, bool plainUntilHover, std::u16string_view title,
           std::u16string_view icon = {});

    // The text, the icon and 4 pixels beside it, plus 4 pixels left and
    // right and 2 above and below.
    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;
    // As a button: every mouse message is taken, a click notifies
    // notification::clicked.
    bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam) override;
    plat::ui::Cursor getCursor() override;  // the hand

    bool plain;
    int skinNumber;
    t_skinBitmap icon;
    bool pressed = false;
};
