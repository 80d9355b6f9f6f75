/*
 * Docks titled groups along the sides of a rectangle, measures them and paints them. addGroup and
 * addLine build the contents, create then makes the controls, and layout stores the rectangles
 * that paint draws from, so layout has to run before paint. Measuring and placing take the groups
 * in the order they were added and use the same strip and gap arithmetic, which keeps the
 * preferred size in step with the placement.
 */
#include "toolkit/panel.h"

#include "toolkit/skin.h"
#include "toolkit/text.h"

namespace ui = plat::ui;

namespace {

// Between the panel's edge and its groups, and between groups.
constexpr int gap = 8;
// Around a group's title text inside its strip.
constexpr int titlePadding = 4;

// The title measured on one line in the body style, as the owner draws it.
t_size titleExtent(const t_str& title) {
    auto dc = ui::measure_context();
    return measureText(*dc, text_style::body, title, ui::dt::single_line);
}

}  // namespace

t_size t_panel::t_group::preferredSize() const {
    t_size total = titleExtent(title);
    addToSize(total, 2 * titlePadding, 2 * titlePadding);
    // Stacking at the bottom adds the heights and keeps the larger width: a 32 by 20 strip and a
    // 54 by 24 manager give 54 by 44, then 57 by 48 with the last step.
    accumulate(total, side::bottom, manager.preferredSize(), 0);
    addToSize(total, 3, 4);
    return total;
}

void t_panel::t_group::layout(const t_rect& r) {
    rect = r;
    t_size strip = titleExtent(title);
    addToSize(strip, 2 * titlePadding, 2 * titlePadding);
    t_rect remaining = r;
    // The cut also takes the strip off remaining, so the manager gets only what lies below it.
    titleRect = cutPiece(remaining, side::top, strip, true, 0).rect;
    inflate(remaining, -2, -2);
    manager.layout(remaining);
}

void t_panel::t_group::paint(ui::DrawContext& dc) const {
    drawSkin(rect, dc, skin::panelGroup);
    drawSkin(titleRect, dc, skin::panelTitle);
    t_rect text = titleRect;
    inflate(text, -titlePadding, -titlePadding);
    drawText(text, dc, text_style::body, title, ui::dt::vcentre | ui::dt::single_line);
}

t_panel::t_group* t_panel::addGroup(int side, std::u16string_view title) {
    groups.push_back({side, std::make_unique<t_group>(owner, title)});
    // The group lives on the heap, so this pointer stays valid when the vector grows and moves its
    // entries.
    currentGroup = groups.back().group.get();
    return currentGroup;
}

void t_panel::addLine(int side, t_control* lineControl) {
    if (!currentGroup) {
        delete lineControl;
        return;
    }
    currentGroup->manager.addLine(side, lineControl);
}

t_result t_panel::create(t_errorChain& chain) {
    for (const t_docked& d : groups) {
        // The first failure ends the loop, and the groups after it are left without controls.
        if (failed(d.group->manager.create(chain))) {
            chain.addLine(u"创建面板失败");
            return failure();
        }
    }
    return success();
}

t_size t_panel::preferredSize() const {
    t_size total;
    for (const t_docked& d : groups) {
        accumulate(total, d.side, d.group->preferredSize(), 0);
        if (d.side == side::top || d.side == side::bottom)
            total.cy += gap;
        else if (d.side == side::left || d.side == side::right)
            total.cx += gap;
    }
    addToSize(total, 2 * gap, 2 * gap);
    return total;
}

void t_panel::layout(const t_rect& r) {
    rect = r;
    t_rect remaining = r;
    inflate(remaining, -gap, -gap);
    for (const t_docked& d : groups) {
        t_piece piece = cutPiece(remaining, d.side, d.group->preferredSize(), true, 0);
        // The next group starts 8 further in, the gap that preferredSize counted for this one.
        shrinkSide(remaining, d.side, gap);
        d.group->layout(piece.rect);
    }
}

void t_panel::paint(ui::DrawContext& dc) const {
    drawSkin(rect, dc, skin::panel);
    for (const t_docked& d : groups) d.group->paint(dc);
}
