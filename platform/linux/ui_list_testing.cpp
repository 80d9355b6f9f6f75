// Test support for the list controls: pointer events put into GDK's queue
// over the windows GTK draws the rows in, and what the controls show.
#include "platform/linux/ui_list_internal.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"

namespace plat::ui::testing {
using namespace gtk;

namespace {

// Builds one pointer event at x, y in the window's own coordinates, as if from the display's
// pointer. The caller owns the event and frees it with gdk_event_free.
GdkEvent* button_event(GdkEventType type, GdkWindow* w, double x, double y, guint button,
                       guint state) {
    GdkEvent* e = gdk_event_new(type);
    GdkDevice* dev = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w)));
    // gdk_event_free drops a reference to the window, so the event must hold one of its own.
    e->button.window = GDK_WINDOW(g_object_ref(w));
    e->button.x = x;
    e->button.y = y;
    int ox = 0, oy = 0;
    gdk_window_get_origin(w, &ox, &oy);
    // The position on the screen is the window's origin plus the local place: origin 100, 50 and
    // place 24, 10 give 124, 60.
    e->button.x_root = ox + x;
    e->button.y_root = oy + y;
    e->button.button = button;
    e->button.state = state;
    // Real times: GTK's gestures tell a double click from two clicks by them.
    e->button.time = guint32(g_get_monotonic_time() / 1000);
    gdk_event_set_device(e, dev);
    gdk_event_set_source_device(e, dev);
    return e;
}

// When the last click ended (monotonic microseconds).
gint64 last_click = 0;

// Press and release (twice, with the double click between, for a double
// click), delivered until GDK's queue is empty. Like a person, it waits
// until the last click can no longer make this one a double click.
void click_at(GdkWindow* w, double x, double y, uint32_t message, bool control) {
    int double_click_ms = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &double_click_ms, nullptr);
    // With a setting of 400 ms the next click waits until 450 ms after the last one ended. Pumping
    // meanwhile keeps the controls working.
    while (g_get_monotonic_time() < last_click + (double_click_ms + 50) * gint64(1000)) {
        pump();
        g_usleep(5000);
    }
    guint button = message == msg::right_up ? 3 : 1;
    guint mask = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    guint mods = control ? GDK_CONTROL_MASK : 0;
    std::vector<GdkEvent*> events;
    int presses = message == msg::left_double ? 2 : 1;
    for (int i = 0; i < presses; ++i) {
        // A double click becomes five events in GDK's own order: press, release, press, double
        // press, release. A single click is the first two.
        events.push_back(button_event(GDK_BUTTON_PRESS, w, x, y, button, mods));
        if (i == 1) events.push_back(button_event(GDK_2BUTTON_PRESS, w, x, y, button, mods));
        // The state tells what was held just before the event, so a release carries its own
        // button's mask and a press does not.
        events.push_back(button_event(GDK_BUTTON_RELEASE, w, x, y, button, mods | mask));
    }
    GdkDisplay* d = gdk_window_get_display(w);
    // A person's presses and releases are some milliseconds apart.
    for (size_t i = 0; i < events.size(); ++i) events[i]->button.time += guint32(i * 20);
    for (GdkEvent* e : events) {
        // GDK queues a copy, so our event is freed at once.
        gdk_display_put_event(d, e);
        gdk_event_free(e);
    }
    // Two seconds bound the wait, in case something keeps putting events into the queue.
    gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    for (;;) {
        pump();
        // Peeking returns a copy, which has to be freed although the event itself stays in the
        // queue.
        GdkEvent* next = gdk_event_peek();
        if (!next) break;
        gdk_event_free(next);
        if (g_get_monotonic_time() > end) break;
        g_usleep(1000);
    }
    pump();
    // Taken after delivery, so the next click's wait counts from the end of this one.
    last_click = g_get_monotonic_time();
}

// The icon view draws its items in a child window of its own.
GdkWindow* icon_bin_window(GtkIconView* icons) {
    GdkWindow* outer = gtk_widget_get_window(GTK_WIDGET(icons));
    GdkWindow* bin = nullptr;
    // GDK owns this list of children; it must not be freed.
    for (GList* c = gdk_window_peek_children(outer); c && !bin; c = c->next) {
        gpointer owner = nullptr;
        // GTK records the owning widget as a window's user data. That tells the icon view's own
        // child window from one belonging to some other widget. Without a match the result is
        // null.
        gdk_window_get_user_data(GDK_WINDOW(c->data), &owner);
        if (owner == icons) bin = GDK_WINDOW(c->data);
    }
    return bin;
}

// A view just shown gets its size at the frame clock's next layout, which on
// a loaded machine can come well after the loop has gone quiet; a row's place
// read before that is a place in a window of one pixel, and the click lands
// on no row. Waits (bounded) until the view is mapped and laid out.
void wait_laid_out(GtkWidget* view) {
    // After five seconds it goes on even if the view is not laid out, so the callers still test
    // that it is realized.
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!(gtk_widget_get_mapped(view) && gtk_widget_get_allocated_height(view) > 1 &&
             gtk_widget_get_allocated_width(view) > 1) &&
           g_get_monotonic_time() < end) {
        pump();
        g_usleep(1000);
    }
    pump();
}

}  // namespace

// A row from 0 up is clicked itself; a negative row means the empty space of the view. False means
// that no click was sent: the window is no live list view, the message is not one of the three,
// the row is past the end, or there is no place to click. True says nothing of what the click did.
bool click_list_row(Window list_view, int row, uint32_t message, bool control) {
    ListViewWidgets lv = list_view_widgets(list_view);
    if (!lv.tree ||
        (message != msg::left_up && message != msg::left_double && message != msg::right_up))
        return false;
    // Work still waiting in the loop may change the rows, so it is done before they are counted.
    pump();
    int count = list_view_count(list_view);
    if (row >= count) return false;
    if (lv.details) {
        GtkWidget* t = GTK_WIDGET(lv.tree);
        wait_laid_out(t);
        if (!gtk_widget_get_realized(t)) return false;
        GdkWindow* bin = gtk_tree_view_get_bin_window(lv.tree);
        GdkRectangle r{};
        GtkTreeViewColumn* first = gtk_tree_view_get_column(lv.tree, 0);
        int x = 0, y = 0;
        if (row >= 0) {
            GtkTreePath* p = gtk_tree_path_new_from_indices(row, -1);
            // The area is in the coordinates of the bin window, the same window the click is sent
            // to, so the header's height needs no adding.
            gtk_tree_view_get_cell_area(lv.tree, p, first, &r);
            gtk_tree_path_free(p);
            x = r.x + 24;
            y = r.y + r.height / 2;
        } else {
            if (count > 0) {
                GtkTreePath* p = gtk_tree_path_new_from_indices(count - 1, -1);
                // The background area takes in the spacing around the cell as well, so its lower
                // edge is where the row really ends.
                gtk_tree_view_get_background_area(lv.tree, p, first, &r);
                gtk_tree_path_free(p);
            }
            x = 24;
            // Four pixels below the last row: one at 40 with height 20 gives 64. In an empty list
            // r is still all zeros, which gives 4.
            y = r.y + r.height + 4;
            if (y >= gdk_window_get_height(bin)) return false;  // no empty space to click
        }
        click_at(bin, x, y, message, control);
        return true;
    }
    GtkWidget* iv = GTK_WIDGET(lv.icons);
    wait_laid_out(iv);
    if (!gtk_widget_get_realized(iv)) return false;
    GdkWindow* bin = icon_bin_window(lv.icons);
    if (!bin) return false;
    int x = 0, y = 0;
    if (row >= 0) {
        GtkTreePath* p = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle r{};
        // Without a cell renderer this is the rectangle of the whole item, in widget coordinates;
        // the click needs those of the bin window, hence the conversion below.
        bool ok = gtk_icon_view_get_cell_rect(lv.icons, p, nullptr, &r);
        gtk_tree_path_free(p);
        if (!ok) return false;
        gtk_icon_view_convert_widget_to_bin_window_coords(lv.icons, r.x + r.width / 2,
                                                          r.y + r.height / 2, &x, &y);
    } else {
        // Three pixels in from the lower right corner: a view of 300 by 200 is clicked at 297, 197
        // before the conversion.
        gtk_icon_view_convert_widget_to_bin_window_coords(
            lv.icons, gtk_widget_get_allocated_width(iv) - 3,
            gtk_widget_get_allocated_height(iv) - 3, &x, &y);
    }
    click_at(bin, x, y, message, control);
    return true;
}

int list_view_focused_row(Window list_view) {
    return list_view_focused(list_view);
}

std::u16string list_view_text(Window list_view, int row, int column) {
    return list_view_cell_text(list_view, row, column);
}

std::vector<ListColumn> list_view_columns(Window list_view) {
    std::vector<ListColumn> out;
    ListViewWidgets lv = list_view_widgets(list_view);
    if (!lv.tree) return out;
    GList* cols = gtk_tree_view_get_columns(lv.tree);
    for (GList* c = cols; c; c = c->next) {
        auto* tc = GTK_TREE_VIEW_COLUMN(c->data);
        // The filler is known by its expand flag alone, so a real column set to expand would be
        // left out too.
        if (gtk_tree_view_column_get_expand(tc)) continue;  // the filler after the columns
        // Alignment runs from 0 to 1 and is sorted by ranges rather than exact values: 0 is left,
        // 0.5 centre, 1 right.
        float a = gtk_tree_view_column_get_alignment(tc);
        const char* title = gtk_tree_view_column_get_title(tc);
        out.push_back({widen(title ? title : ""), gtk_tree_view_column_get_fixed_width(tc),
                       a > 0.75f   ? list_align::right
                       : a > 0.25f ? list_align::centre
                                   : list_align::left});
    }
    g_list_free(cols);
    return out;
}

Size list_view_icon_size(Window list_view, int row, bool large) {
    GdkPixbuf* p = list_view_row_icon(list_view, row, large);
    return p ? Size{gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)} : Size{};
}

int list_view_shown_mode(Window list_view) {
    ListViewWidgets lv = list_view_widgets(list_view);
    // The mode has a default of details even for a window that is no list view, so the tree
    // pointer decides.
    return lv.tree ? lv.mode : -1;
}

bool list_view_shows_details(Window list_view) {
    ListViewWidgets lv = list_view_widgets(list_view);
    // The flag alone would not show that the views were really swapped; this also asks that the
    // tree is on screen and the icon view is not.
    return lv.tree && lv.details && gtk_widget_get_mapped(GTK_WIDGET(lv.tree)) &&
           !gtk_widget_get_mapped(GTK_WIDGET(lv.icons));
}

// Goes through the picker's own signal handlers, so the parent is notified as for a person's
// choice. The month counts from 1. True means the day was selected in the opened calendar; the
// wait for it to close is bounded and its outcome is not returned.
bool pick_date(Window date_picker, int year, int month, int day) {
    DatePickerWidgets dp = date_picker_widgets(date_picker);
    if (!dp.entry || !gtk_widget_get_realized(GTK_WIDGET(dp.entry))) return false;
    // The arrow.
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(dp.entry))));
    press->button.button = 1;
    // Leads through on_icon_press to open_calendar, which first takes in any typed text. If the
    // picker's input is blocked, the popover stays hidden and the test below returns false.
    g_signal_emit_by_name(dp.entry, "icon-press", GTK_ENTRY_ICON_SECONDARY, press);
    gdk_event_free(press);
    pump(50);
    if (!gtk_widget_get_visible(GTK_WIDGET(dp.popover))) return false;
    // The month's arrows, then a press on the day; the calendar closes.
    date_picker_turn_to(date_picker, year, month);
    // Turning the month left both quiet and turning unset, so on_day_selected takes this day as
    // chosen, closes the popover and reports a changed date.
    gtk_calendar_select_day(dp.calendar, guint(day));
    gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (gtk_widget_get_visible(GTK_WIDGET(dp.popover)) && g_get_monotonic_time() < end) pump(10);
    return true;
}

// Activating the entry acts as Enter does and runs take_typed. Text that is no date still returns
// true here, but the entry then shows the old date again.
bool type_date(Window date_picker, std::u16string_view text) {
    DatePickerWidgets dp = date_picker_widgets(date_picker);
    if (!dp.entry) return false;
    gtk_entry_set_text(dp.entry, narrow(text).c_str());
    gtk_widget_activate(GTK_WIDGET(dp.entry));
    pump();
    return true;
}

// The text as it stands in the entry, which can differ from the picker's date until it is
// confirmed.
std::u16string date_picker_text(Window date_picker) {
    DatePickerWidgets dp = date_picker_widgets(date_picker);
    return dp.entry ? widen(gtk_entry_get_text(dp.entry)) : std::u16string();
}

bool date_picker_calendar_shown(Window date_picker) {
    DatePickerWidgets dp = date_picker_widgets(date_picker);
    return dp.popover && gtk_widget_get_visible(GTK_WIDGET(dp.popover));
}

bool click_list_box_row(Window list_box, int index, bool double_click) {
    GtkListBox* lb = list_box_widget(list_box);
    GtkListBoxRow* row = lb && index >= 0 ? gtk_list_box_get_row_at_index(lb, index) : nullptr;
    if (!row || !gtk_widget_get_realized(GTK_WIDGET(lb))) return false;
    pump();
    GtkAllocation a;
    // A row's allocation is relative to the list's own window, where the click goes, so it needs
    // no conversion.
    gtk_widget_get_allocation(GTK_WIDGET(row), &a);
    click_at(gtk_widget_get_window(GTK_WIDGET(lb)), a.x + 10, a.y + a.height / 2,
             double_click ? msg::left_double : msg::left_up, false);
    return true;
}

}  // namespace plat::ui::testing

namespace plat::ui::gtk {
namespace {

// Walks down from w and stops at each tree view, as header buttons are reached through the columns
// and not as ordinary children. Anything not drawable is skipped with all it contains.
void draw_headers_in(GtkWidget* w, GtkWidget* root, cairo_t* cr) {
    if (!gtk_widget_is_drawable(w)) return;
    if (GTK_IS_TREE_VIEW(w)) {
        auto* tv = GTK_TREE_VIEW(w);
        if (!gtk_tree_view_get_headers_visible(tv)) return;
        int tx = 0, ty = 0;
        gtk_widget_translate_coordinates(w, root, 0, 0, &tx, &ty);
        cairo_save(cr);
        // Keeps the headers inside their tree view: columns scrolled out sideways would otherwise
        // be painted over its neighbours.
        cairo_rectangle(cr, tx, ty, gtk_widget_get_allocated_width(w),
                        gtk_widget_get_allocated_height(w));
        cairo_clip(cr);
        for (int i = 0; i < int(gtk_tree_view_get_n_columns(tv)); ++i) {
            GtkWidget* b = gtk_tree_view_column_get_button(gtk_tree_view_get_column(tv, i));
            int x = 0, y = 0;
            if (!b || !gtk_widget_is_drawable(b) ||
                !gtk_widget_translate_coordinates(b, root, 0, 0, &x, &y))
                continue;
            // gtk_widget_draw paints at the context's origin, so it is moved to the button. Saving
            // and restoring for each button keeps the moves from adding up.
            cairo_save(cr);
            cairo_translate(cr, x, y);
            gtk_widget_draw(b, cr);
            cairo_restore(cr);
        }
        cairo_restore(cr);
        return;
    }
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* k = kids; k; k = k->next) draw_headers_in(GTK_WIDGET(k->data), root, cr);
        g_list_free(kids);
    }
}

}  // namespace

// The context's origin must be root's upper left corner, since places are worked out relative to
// root.
void draw_list_headers(GtkWidget* root, cairo_t* cr) {
    draw_headers_in(root, root, cr);
}

}  // namespace plat::ui::gtk
