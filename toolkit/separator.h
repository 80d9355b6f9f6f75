// A bar between groups of controls: a skin, as thick as asked across the
// side it is docked to (a layout stretches it along). Sends nothing. UI
// thread.
#pragma once

#include "toolkit/control.h"

class t_separator : public t_control {
  public:
    t_separator(int skinNumber, int thickness)
        : t_control(-1), skinNumber(skinNumber), thickness(thickness) {}

    // Twice the thickness plus 2, both ways.
    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;

    int skinNumber;
    int thickness;
};
