// A choice of options, one under the other, each a round mark and its text
// on the control's skin; at most one is selected. A release on an option
// selects it; every release on the control tells the parent
// (notification::selected), whether the choice changed or not. UI thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/control.h"

class t_option : public t_control {
  public:
    class t_item {
      public:
        explicit t_item(std::u16string_view text) : text(text) {}
        virtual ~t_item() = default;

        t_str text;
        // Known once a layout has asked for the preferred size.
        t_rect hitRect;
    };

    t_option(int id, int skinNumber) : t_control(id), skinNumber(skinNumber) {}

    // Appends an option; its index (the count before).
    int addOption(std::u16string_view text);
    // An index out of range selects nothing (-1). Repaints; sends nothing.
    void select(int index);
    int selected() const { return selectedIndex; }

    // The options stacked from (4, 4) with 4 pixels after each; measuring
    // stores their hit rectangles.
    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;
    // Every mouse message is taken.
    bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam) override;

    int skinNumber;
    std::vector<std::unique_ptr<t_item>> options;
    int selectedIndex = -1;
};
