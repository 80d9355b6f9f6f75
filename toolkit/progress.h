// A progress bar: a trough (skin 8) filled from the left (skin 10) in the
// share position / total; with a total of 0 only the trough shows. Sends
// nothing. UI thread.
#pragma once

#include "toolkit/control.h"

class t_progress : public t_control {
  public:
    t_progress(int width, int height) : t_control(-1), width(width), height(height) {}

    t_size preferredSize() override;  // the size it was given
    void paint(plat::ui::DrawContext& dc) override;

    void setTotal(int n) { total = n; }
    // At most the total; repaints.
    void setPosition(int p);

    int width, height;
    int total = 0;
    int position = 0;
};
