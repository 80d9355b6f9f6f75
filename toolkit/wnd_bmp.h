// A picture from the folder "image", unscaled at the control's top left. With
// an id it is clickable: the hand cursor shows over it and a release on it
// notifies notification::clicked; with id -1 it is only a picture. UI
// thread.
#pragma once

#include <string_view>

#include "toolkit/control.h"
#include "toolkit/skin.h"

class t_wndBmp : public t_control {
  public:
    // picture: a file in "image", not masked.
    t_wndBmp(std::u16string_view picture, int id) : t_control(id), picture(picture, false) {}

    t_size preferredSize() override;  // the picture's size
    void paint(plat::ui::DrawContext& dc) override;
    // Only a release is taken.
    bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam) override;
    // The hand when it has an id, else the arrow.
    plat::ui::Cursor getCursor() override;

    t_skinBitmap picture;
};
