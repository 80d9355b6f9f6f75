/*
 * Paints one skin over the client area; thickness 3 asks for 8 by 8.
 */
#include "toolkit/separator.h"

#include "toolkit/skin.h"

t_size t_separator::preferredSize() {
    return {2 * thickness + 2, 2 * thickness + 2};
}

void t_separator::paint(plat::ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skinNumber);
}
