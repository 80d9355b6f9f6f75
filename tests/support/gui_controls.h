// The windows' tests find a toolkit control as a person does, by the text it
// shows, and click it: one finder for the desktop client's and the wizard's
// tests.
#pragma once

#include <string_view>

#include "platform/ui.h"
#include "platform/ui_testing.h"
#include "toolkit/frame.h"
#include "toolkit/layout_manager.h"

namespace pm::test::gui {

// The control of a layout (an item or a line's own control) made with this
// title; null when there is none.
inline t_control* findControl(t_layoutManager& m, std::u16string_view title) {
    for (auto& line : m.lines) {
        if (line->lineControl && line->lineControl->title == title) return line->lineControl.get();
        for (auto& item : line->items)
            if (item->control && item->control->title == title) return item->control.get();
    }
    return nullptr;
}
// The same in the groups of a frame's docked panels.
inline t_control* findControl(t_frame& f, std::u16string_view title) {
    for (auto& docked : f.dockedPanels)
        for (auto& g : docked.panel->groups)
            if (t_control* c = findControl(g.group->manager, title)) return c;
    return nullptr;
}

// The window of a control, for a click.
inline t_window windowOf(t_control* c) {
    return c ? c->window : t_window::none;
}

// A person's click (press and release) in the middle of a toolkit control.
inline bool clickControl(t_control* c) {
    namespace ui = plat::ui;
    if (!c) return false;
    t_rect r = c->clientRect();
    ui::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return ui::testing::mouse(c->window, ui::msg::mouse_move, p) &&
           ui::testing::mouse(c->window, ui::msg::left_down, p) &&
           ui::testing::mouse(c->window, ui::msg::left_up, p);
}

}  // namespace pm::test::gui
