/*
 * Feeds a system list view from items that describe themselves. Adding only queues an item;
 * refresh inserts a row for it that holds the item's address, then moves ownership to the shown
 * items, and lookups turn the row's address back into a pointer. Rows must therefore never outlive
 * their items. Columns have to be inserted before refresh, which fills only those it knows by
 * then.
 */
#include "toolkit/listview.h"

namespace ui = plat::ui;

t_listviewStd::t_listviewStd(int id, int view) : t_control(id), view_(view) {
    className = u"SysListView32";
}

t_listviewStd::~t_listviewStd() {
    // The rows go first; the vectors free the items after this body.
    ui::list_view_delete_all(window);
}

void t_listviewStd::getStyles(uint32_t& style, uint32_t& exStyle) {
    // Details, single selection, selection shown without focus, left-aligned
    // icons: the classic list view's bits, which the window system here has
    // as its only behaviour.
    style = ui::style::visible | 0x080D;
    exStyle = 0;
}

t_result t_listviewStd::onCreate(t_errorChain& chain) {
    if (failed(t_control::onCreate(chain))) return failure();
    ui::list_view_set_mode(window, view_);
    return success();
}

void t_listviewStd::insertColumn(std::u16string_view text, int width, int format) {
    ui::list_view_insert_column(window, columns_, text, width, format);
    ++columns_;
}

void t_listviewStd::addItem(std::unique_ptr<t_listview_item> item) {
    if (item) pending_.push_back(std::move(item));
}

void t_listviewStd::refresh() {
    for (size_t i = 0; i < pending_.size(); ++i) {
        t_listview_item* item = pending_[i].get();
        // Inserting at i puts new items above the shown ones: X and Y over A and B give X, Y, A,
        // B.
        int row = ui::list_view_insert_row(window, int(i), uintptr_t(item), item->icons[0],
                                           item->icons[1]);
        for (int c = 0; c < columns_; ++c)
            ui::list_view_set_text(window, row, c, item->columnText(c));
    }
    // Moving the owner leaves the item where it is, so the addresses in the rows stay valid.
    for (auto& item : pending_) shown_.push_back(std::move(item));
    pending_.clear();
    notify(codeRefreshed);
}

void t_listviewStd::clear() {
    ui::list_view_delete_all(window);
    shown_.clear();
}

t_listview_item* t_listviewStd::itemAt(int index) {
    if (index < 0) return nullptr;
    return reinterpret_cast<t_listview_item*>(ui::list_view_data(window, index));
}

t_listview_item* t_listviewStd::selectedItem() {
    return itemAt(ui::list_view_selected(window));
}

void t_listviewStd::setView(int view) {
    ui::list_view_set_mode(window, view);
}

int t_listviewStd::count() {
    return ui::list_view_count(window);
}
