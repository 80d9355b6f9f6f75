// A line of text (or several) on a skin, with an optional picture at its
// left. With skin 0 it draws no background, so its parent shows through
// around the text. It sends nothing. UI thread.
#pragma once

#include <string_view>

#include "toolkit/control.h"
#include "toolkit/skin.h"

class t_static : public t_control {
  public:
    // icon: a picture file in "image", not masked (empty: none).
    t_static(int id, std::u16string_view title, int backgroundSkin, std::u16string_view icon = {});

    // The text, the icon and 4 pixels beside it, plus 3 pixels left and
    // right and 2 above and below.
    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;

    t_skinBitmap icon;
    int backgroundSkin;
};
