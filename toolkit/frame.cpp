/*
 * Creates the docked parts, then cuts the client area into strips for them with cutPiece. Managers
 * are served before panels, and the centre control gets what is left. Painting uses the rectangles
 * that the last layout stored.
 */
#include "toolkit/frame.h"

#include "toolkit/skin.h"

namespace ui = plat::ui;

t_result t_frame::onCreate(t_errorChain& chain) {
    for (const t_dockedManager& d : dockedManagers)
        if (failed(d.manager->create(chain))) return failure();
    for (const t_dockedPanel& d : dockedPanels)
        if (failed(d.panel->create(chain))) return failure();
    if (centreControl && failed(centreControl->create(
                             chain, this, 0, ui::style::child | ui::style::visible, 0, 0, 0)))
        return failure();
    onSize();
    return success();
}

void t_frame::onSize() {
    t_rect remaining = clientRect();
    // Keeps a one-pixel edge: 400 by 300 leaves (1, 1, 399, 299).
    inflate(remaining, -1, -1);
    for (const t_dockedManager& d : dockedManagers)
        d.manager->layout(cutPiece(remaining, d.side, d.manager->preferredSize(), true, 0).rect);
    for (const t_dockedPanel& d : dockedPanels)
        d.panel->layout(cutPiece(remaining, d.side, d.panel->preferredSize(), true, 0).rect);
    if (centreControl) centreControl->move(remaining);
    // The toolbar faces are drawn by the frame itself, so moving them needs a repaint.
    ui::invalidate(window);
}

void t_frame::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skin::buttonDown);
    for (const t_dockedManager& d : dockedManagers) drawSkin(d.manager->rect, dc, skin::toolbar);
    for (const t_dockedPanel& d : dockedPanels) d.panel->paint(dc);
}
