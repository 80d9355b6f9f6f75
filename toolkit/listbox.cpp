/*
 * Pairs the system list's rows with item objects: items_ owns them and each row stores an address.
 * Lookups by index go through the rows, because their sorted order need not match items_. An item
 * must therefore live as long as its row.
 */
#include "toolkit/listbox.h"

namespace ui = plat::ui;

t_listbox::t_listbox(int id, int width, int height)
    : t_control(id), width_(width), height_(height) {
    className = u"LISTBOX";
}

t_listbox::~t_listbox() {
    clear();
}

void t_listbox::getStyles(uint32_t& style, uint32_t& exStyle) {
    // Visible, bordered, scrolling, notifying, sorted, with texts.
    style = 0x10A00043;
    exStyle = 0;
}

t_size t_listbox::preferredSize() {
    return {width_, height_};
}

void t_listbox::addItem(std::unique_ptr<t_item> item) {
    if (!item) return;
    // On a negative result the item is still held by the parameter, which releases it on return.
    if (ui::list_box_add(window, item->displayText(), uintptr_t(item.get())) < 0) return;
    items_.push_back(std::move(item));
}

void t_listbox::clear() {
    // The rows go first, so none is left holding the address of a deleted item.
    ui::list_box_reset(window);
    items_.clear();
}

bool t_listbox::contains(std::u16string_view text) {
    for (auto& item : items_)
        if (item->displayText() == text) return true;
    return false;
}

int t_listbox::count() {
    return ui::list_box_count(window);
}

int t_listbox::currentSelection() {
    return ui::list_box_selection(window);
}

void t_listbox::setCurrentSelection(int index) {
    ui::list_box_select(window, index);
}

t_listbox::t_item* t_listbox::itemAt(int index) {
    return reinterpret_cast<t_item*>(ui::list_box_data(window, index));
}

t_listbox::t_item* t_listbox::selectedItem() {
    int sel = currentSelection();
    return sel < 0 ? nullptr : itemAt(sel);
}
