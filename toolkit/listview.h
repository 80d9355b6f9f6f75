// The system's list view in details mode, with rows that describe
// themselves: the window that uses it supplies items with their texts and
// icons, adds them (pending), and shows them all at once with refresh.
//
// The list view owns its items: pending ones until refresh, shown ones until
// clear (or its own end). Its parent hears of a refresh as command 0xFF9E,
// and of clicks as notifications (plat::ui::list_notify: click 0xFFFE,
// double click 0xFFFD, right click 0xFFFB). UI thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/control.h"

using t_icon = std::shared_ptr<plat::ui::Icon>;

// One row, supplied by the window that uses the list.
class t_listview_item {
  public:
    // Releases the icons with the item.
    virtual ~t_listview_item() = default;
    // The row's text in a column.
    virtual t_str columnText(int column) = 0;

    // [0] for the 16-pixel views, [1] for the 32-pixel views, [2] kept with
    // the item for its own use. Any may be null.
    t_icon icons[3];
};

class t_listviewStd : public t_control {
  public:
    static constexpr int codeRefreshed = 0xFF9E;

    // view: the mode shown first (plat::ui::list_view_mode).
    t_listviewStd(int id, int view);
    // Releases the items still pending or shown.
    ~t_listviewStd() override;

    // Appends a column of width pixels; format is its alignment
    // (plat::ui::list_align).
    void insertColumn(std::u16string_view text, int width, int format);
    // Pending until refresh.
    void addItem(std::unique_ptr<t_listview_item> item);
    // Shows the pending items at the top in their order, with their icons
    // and one text per column, and notifies 0xFF9E.
    void refresh();
    // Releases every shown item; pending items stay.
    void clear();
    // Null for a row that is not there.
    t_listview_item* itemAt(int index);
    // The focused row's item if that row is also selected, else null.
    t_listview_item* selectedItem();
    void setView(int view);
    int count();
    int columnCount() const { return columns_; }
    int pendingCount() const { return int(pending_.size()); }

    void getStyles(uint32_t& style, uint32_t& exStyle) override;
    t_result onCreate(t_errorChain& chain) override;

  private:
    int view_;
    int columns_ = 0;
    std::vector<std::unique_ptr<t_listview_item>> pending_;
    // The shown items in no particular order: the rows hold them by address.
    std::vector<std::unique_ptr<t_listview_item>> shown_;
};
