/*
 * Enlarges a dialog to its preferred size, capped at the screen less a margin, and centres it;
 * nothing moves when neither dimension grows. On a 1920 by 1080 screen the caps are 1888 and 1016.
 */
#include "desktop/dialog_fit.h"

#include <algorithm>

namespace ui = plat::ui;

void growToFit(t_dialog& dialog) {
    const t_size need = dialog.preferredSize();
    const t_rect now = dialog.clientRect();
    const ui::Size screen = ui::screen_size();
    // Room for the window's frame, which lies outside the client area.
    const int width = std::min(std::max(now.right, need.cx), screen.cx - 32);
    const int height = std::min(std::max(now.bottom, need.cy), screen.cy - 64);
    if (width <= now.right && height <= now.bottom) return;
    const int x = (screen.cx - width) / 2, y = (screen.cy - height) / 2;
    dialog.move({x, y, x + width, y + height});
}
