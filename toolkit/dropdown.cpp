/*
 * Paints a button and turns a press on it into a selection. The press goes through onMouse to
 * openMenu, which tells the parent, builds a menu from items_ and pops it up; the choice comes
 * back through onCommand to select, which changes the index and the title and tells the parent
 * again. Menu ids are indexes into items_, so both sides rely on the items keeping their order
 * while the menu is open.
 */
#include "toolkit/dropdown.h"

#include "toolkit/text.h"

namespace ui = plat::ui;

namespace {

ui::Rect toUi(const t_rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

t_dropdown::t_dropdown(int id, int normalSkin, int hoverSkin, std::u16string_view placeholder,
                       std::u16string_view emptyText, const char16_t* iconFile)
    : t_control(id),
      placeholder_(placeholder),
      emptyText_(emptyText),
      normalSkin_(normalSkin),
      hoverSkin_(hoverSkin),
      icon_(iconFile ? std::u16string_view(iconFile) : std::u16string_view(), false) {
    // Gives preferredSize and paint a text to work with before anything is selected.
    title = placeholder_;
}

int t_dropdown::addItem(std::unique_ptr<t_item> item) {
    items_.push_back(std::move(item));
    return int(items_.size()) - 1;
}

void t_dropdown::clear() {
    // The vector owns the items, so pointers obtained from itemAt or selectedItem are invalid
    // after this.
    items_.clear();
    selected_ = -1;
    ui::invalidate(window);
}

t_dropdown::t_item* t_dropdown::selectedItem() const {
    return itemAt(selected_);
}

t_dropdown::t_item* t_dropdown::itemAt(int index) const {
    if (index < 0 || index >= int(items_.size())) return nullptr;
    return items_[size_t(index)].get();
}

void t_dropdown::select(int index) {
    if (index < 0) {
        setText(placeholder_);
        return;
    }
    // An index the list no longer has (cleared while its menu was open)
    // selects nothing rather than an item that is gone.
    if (index >= int(items_.size())) return;
    selected_ = index;
    setText(items_[size_t(index)]->titleText());
    notify(codeSelected);
}

t_size t_dropdown::preferredSize() {
    auto dc = ui::measure_context();
    t_size s = measureText(*dc, text_style::body, title, 0);
    if (icon_.loaded()) {
        s.cx += icon_.size().cx + 4;
        s.cy = std::max(s.cy, icon_.size().cy);
    }
    // The 13 is the 4 pixel inset on both sides plus the arrow's 5; the 8 is the inset above and
    // below. paint uses the same numbers, and the same 4 after the icon.
    addToSize(s, 13, 8);
    return s;
}

void t_dropdown::paint(ui::DrawContext& dc) {
    t_rect client = clientRect();
    bool hot = hovering && ui::is_enabled(window);
    drawSkin(client, dc, hot ? hoverSkin_ : normalSkin_);
    t_rect inner = client;
    inflate(inner, -4, -4);
    if (icon_.loaded()) {
        t_piece p = cutPiece(inner, side::left, icon_.size(), false, 0);
        icon_.draw(dc, p.rect);
        shrinkSide(inner, side::left, 4);
    }
    // Cut from the right after the icon has left the left side, so the title gets the space
    // between them.
    t_piece arrow = cutPiece(inner, side::right, {5, 5}, false, 0);
    dc.dropdown_arrow(toUi(arrow.rect), ui::rgb(0, 0, 0));
    drawText(inner, dc, text_style::body, title, ui::dt::vcentre | ui::dt::single_line);
}

bool t_dropdown::onMouse(uint32_t message, const ui::Point&, uintptr_t) {
    switch (message) {
        case ui::msg::left_down:
            // Paints at once instead of waiting for the message loop, before the menu opens and
            // again after it, when the title may have changed.
            ui::invalidate(window);
            ui::update_window(window);
            openMenu();
            ui::invalidate(window);
            ui::update_window(window);
            break;
        case ui::msg::mouse_leave:
        case ui::msg::mouse_enter:
            ui::invalidate(window);
            break;
        default:
            break;
    }
    return true;
}

void t_dropdown::openMenu() {
    notify(codeOpening);  // the parent may refill the items now
    t_rect wr = windowRect();
    ui::Menu menu;
    if (items_.empty()) {
        menu.items.push_back({emptyText_, -1});
    } else {
        // With three items and selected_ at 1, the ids are 0, 1 and 2 and only the second is
        // checked; at -1 none is.
        for (size_t i = 0; i < items_.size(); ++i)
            menu.items.push_back({items_[i]->menuText(), int(i), int(i) == selected_});
    }
    ui::popup_menu(window, menu, {wr.left, wr.bottom + 1}, ui::align_left | ui::align_top);
}

bool t_dropdown::onCommand(int code, int id) {
    // The empty list's entry has the id -1, which comes back as 0xFFFF.
    if (code == 0) select(id == 0xFFFF ? -1 : id);
    return false;
}
