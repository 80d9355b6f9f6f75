// A toolkit-drawn button that opens a menu of items: the device choice,
// the version times and the list styles of the desktop client.
//
// The control shows the selected item's title, or its placeholder text while
// nothing is selected. Before its menu opens it notifies 0xFFFE, so the
// parent can refill the items; the menu checks the selected item, and an
// empty list shows one entry with the empty-list text that selects nothing.
// Choosing an item selects it and notifies 0xFF9E. UI thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/control.h"
#include "toolkit/skin.h"

class t_dropdown : public t_control {
  public:
    // One entry, supplied by the window that uses the drop-down.
    class t_item {
      public:
        virtual ~t_item() = default;
        // Shown on the control while this item is selected.
        virtual t_str titleText() = 0;
        // The item's menu entry.
        virtual t_str menuText() = 0;
    };

    static constexpr int codeOpening = 0xFFFE;
    static constexpr int codeSelected = 0xFF9E;

    // iconFile (may be null): a picture from "image" drawn at the left.
    t_dropdown(int id, int normalSkin, int hoverSkin, std::u16string_view placeholder,
               std::u16string_view emptyText, const char16_t* iconFile);

    // Appends; returns the new index.
    int addItem(std::unique_ptr<t_item> item);
    // Releases every item and selects nothing; the text shown stays.
    void clear();
    int selectedIndex() const { return selected_; }
    // Null when nothing is selected.
    t_item* selectedItem() const;
    // Null for an index that is not there.
    t_item* itemAt(int index) const;
    int itemCount() const { return int(items_.size()); }
    // -1 shows the placeholder text and keeps the selected index, without a
    // notification; an item's index selects it, shows its title and
    // notifies 0xFF9E.
    void select(int index);

    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;
    bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam) override;
    // The menu's choice arrives here; never reported as handled.
    bool onCommand(int code, int id) override;

  private:
    void openMenu();

    t_str placeholder_;
    t_str emptyText_;
    int normalSkin_;
    int hoverSkin_;
    t_skinBitmap icon_;
    std::vector<std::unique_ptr<t_item>> items_;
    int selected_ = -1;
};
