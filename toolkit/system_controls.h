// The window system's own push button and edit box. The system draws them
// and reports to the parent itself: a click as notification::clicked, every
// change of an edit's text (typed or set) as notification::changed. Their
// preferred size is the fixed size they were given. UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/control.h"

class t_buttonStd : public t_control {
  public:
    t_buttonStd(int id, std::u16string_view title, int width, int height);
    t_size preferredSize() override;

    int width, height;
};

class t_edit : public t_control {
  public:
    // extraStyle: more style bits, such as plat::ui::style::edit_password,
    // which hides the text typed.
    t_edit(int id, int width, int height, uint32_t extraStyle = 0);
    t_size preferredSize() override;
    // Visible, bordered, a tab stop, scrolling sideways, plus the extra
    // style; a sunken edge.
    void getStyles(uint32_t& style, uint32_t& exStyle) override;

    int width, height;
    uint32_t extraStyle;
};
