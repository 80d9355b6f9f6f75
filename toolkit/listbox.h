// The system's list box, sorted by the items' display texts: the device
// wizard's lists of drives and files. It owns its items. The parent hears of
// the person's choices as commands (plat::ui::list_box_code). UI thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/control.h"

class t_listbox : public t_control {
  public:
    // One entry, supplied by the window that uses the list.
    class t_item {
      public:
        virtual ~t_item() = default;
        virtual t_str displayText() = 0;
    };

    t_listbox(int id, int width, int height);
    ~t_listbox() override;

    // Places the item by its display text; an item the list cannot take is
    // released at once.
    void addItem(std::unique_ptr<t_item> item);
    // Releases every item.
    void clear();
    // Whether an item's display text is exactly this text (case counts).
    bool contains(std::u16string_view text);
    int count();
    // -1 when nothing is selected.
    int currentSelection();
    // -1 (or an index that is not there) selects nothing.
    void setCurrentSelection(int index);
    // Null for an index that is not there.
    t_item* itemAt(int index);
    t_item* selectedItem();

    void getStyles(uint32_t& style, uint32_t& exStyle) override;
    t_size preferredSize() override;

  private:
    int width_;
    int height_;
    // In no particular order: the rows hold them by address.
    std::vector<std::unique_ptr<t_item>> items_;
};
