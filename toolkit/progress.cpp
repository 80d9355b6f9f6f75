#include "toolkit/progress.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/skin.h"

namespace ui = plat::ui;

t_size t_progress::preferredSize() {
    return {width, height};
}

void t_progress::setPosition(int p) {
    position = std::min(p, total);
    ui::invalidate(window);
}

void t_progress::paint(ui::DrawContext& dc) {
    t_rect r = clientRect();
    drawSkin(r, dc, skin::edit);
    if (total == 0) return;
    inflate(r, -1, -1);
    // In 64 bits: a position counted in bytes times the width would overflow.
    int64_t full = r.right - r.left;
    int64_t filled = full * position / total;
    // A position below 0 (or above a total lowered since) stays in the trough.
    r.right = r.left + int(std::clamp<int64_t>(filled, 0, full));
    if (r.right > r.left) drawSkin(r, dc, skin::hilight);
}
