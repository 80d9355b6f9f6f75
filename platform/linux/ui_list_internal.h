// What the list controls (ui_list*.cpp) share with each other and with the
// test support: the GTK widgets behind a list window, and how they report.
#pragma once

#include "platform/linux/ui_internal.h"

namespace plat::ui::gtk {

// The widgets of a list view: the details view and the icon view on the
// same rows, one of them shown.
struct ListViewWidgets {
    GtkTreeView* tree = nullptr;
    GtkIconView* icons = nullptr;
    bool details = true;
    int mode = list_view_mode::details;
};
// Null members for a window that is not a live list view.
ListViewWidgets list_view_widgets(Window w);
// The row that has the focus, selected or not; -1 for none.
int list_view_focused(Window w);
// A row's text in a column; empty for none.
std::u16string list_view_cell_text(Window w, int row, int column);
// The row's icon as shown in the 16-pixel (or 32-pixel) views; null for none.
GdkPixbuf* list_view_row_icon(Window w, int row, bool large);

struct DatePickerWidgets {
    GtkEntry* entry = nullptr;
    GtkPopover* popover = nullptr;
    GtkCalendar* calendar = nullptr;
};
DatePickerWidgets date_picker_widgets(Window w);
// Turns the open calendar to a month, with no day selected, as its arrows
// would; a day selected afterwards is the person's choice.
void date_picker_turn_to(Window w, int year, int month);

GtkListBox* list_box_widget(Window w);

// For screenshots: GTK draws a tree view's column headers only when the
// window system asks for them, never into an image of an ancestor; this
// draws those of every tree view below root onto root's image.
void draw_list_headers(GtkWidget* root, cairo_t* cr);

// The pixbuf of one of our icons (borrowed); null for none.
GdkPixbuf* icon_pixbuf(const Icon* icon);

// The list windows report to their parent's handler: msg::notify with a
// NotifyHeader, or msg::command (id, code).
void notify_parent(Window from, uint32_t code);
void command_parent(Window from, uint32_t code);
// A window whose input the toolkit has turned off (it or a parent disabled).
bool input_blocked(Window w);
// Our look for a list widget: the programs' face and size, compact padding.
void style_list_widget(GtkWidget* w);

// The list windows' own makers (ui_list_view.cpp, ui_list_date.cpp,
// ui_list_box.cpp).
GtkWidget* make_list_view(WindowRec* rec);
GtkWidget* make_date_picker(WindowRec* rec);
GtkWidget* make_list_box(WindowRec* rec);

}  // namespace plat::ui::gtk
