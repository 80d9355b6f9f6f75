// A panel: titled groups docked along the sides of an area that the panel
// paints itself, on its owner window (the panel is no window of its own).
// Each group has a title strip on top and its own layout manager below,
// whose controls are children of the panel's owner. UI thread.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/layout_manager.h"
#include "toolkit/str.h"

class t_panel {
  public:
    class t_group {
      public:
        t_group(t_wndEx* owner, std::u16string_view title)
            : owner(owner), title(title), manager(owner) {}
        virtual ~t_group() = default;

        // The title's single-line extent plus 8, over the manager's size,
        // plus (3, 4).
        t_size preferredSize() const;
        // The title strip (text plus 4 on every side) on top, the manager in
        // what remains less 2 on every side.
        void layout(const t_rect& r);
        // The group body, the title strip and the title.
        void paint(plat::ui::DrawContext& dc) const;

        t_rect rect;
        t_rect titleRect;
        t_wndEx* owner;
        t_str title;
        t_layoutManager manager;
    };

    explicit t_panel(t_wndEx* owner) : owner(owner) {}
    t_panel(const t_panel&) = delete;
    t_panel& operator=(const t_panel&) = delete;

    // The new group becomes the current group.
    t_group* addGroup(int side, std::u16string_view title);
    // A line in the current group's manager; without a group the control
    // is deleted and nothing is added.
    void addLine(int side, t_control* lineControl = nullptr);
    // The current group's manager (null before the first group), so items
    // can be added to its current line.
    t_layoutManager* currentManager() { return currentGroup ? &currentGroup->manager : nullptr; }

    // Creates the groups' controls in order; a failure appends "创建面板失败".
    t_result create(t_errorChain& chain);
    t_size preferredSize() const;
    void layout(const t_rect& r);
    // The panel's background (unscaled, anchored bottom left), then the groups.
    void paint(plat::ui::DrawContext& dc) const;

    t_wndEx* owner;
    t_rect rect;
    struct t_docked {
        int side;
        std::unique_ptr<t_group> group;
    };
    std::vector<t_docked> groups;
    t_group* currentGroup = nullptr;
};
