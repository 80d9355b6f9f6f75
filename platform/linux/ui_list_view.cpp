// The list view: a GtkTreeView for the details view and a GtkIconView for
// the views of icons, both on one GtkListStore, inside a box that shows one
// of them. Rows hold the application's value, their two icons and one text
// per column; clicks reach the parent as notifications, the way the classic
// list view sends them: after the selection has followed the pointer.
//
// A list filled or cleared in one go (a folder of 20,000 files) is changed
// with its store taken off both views: the icon view finds the item of each
// row inserted, changed or deleted by walking its list, which made filling
// a large folder quadratic, and the tree view handles every row's signals
// one by one; given the whole store afterwards, each builds its rows in one
// pass. A clear hands the views a new empty store instead of deleting rows.
// The store goes back before anything reads the views (the selection, the
// focus, a row under the pointer) and at the latest at the loop's next turn.
// Only an empty list is filled this way, so no focus or selection is lost.
//
// The tree view has rows of one height (fixed-height mode): otherwise it
// measures every row's texts after a fill, 20,000 rows laid out by pango.
// The tile view's text is kept only while the tiles are shown.
#include <algorithm>
#include <vector>

#include "platform/linux/ui_list_internal.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

const char* const state_key = "pellomar-list-view";

// The store's columns: the value, the 16- and 32-pixel pictures, the tile
// view's text, then one text per list column.
enum { col_data, col_small, col_large, col_tile, col_text0 };

struct Column {
    std::string title;
    int width = 0;
    int align = list_align::left;
};

struct ListView {
    Window handle = Window::none;
    GtkWidget* box = nullptr;
    GtkWidget* tree_scroll = nullptr;
    GtkWidget* icon_scroll = nullptr;
    GtkTreeView* tree = nullptr;
    GtkIconView* icons = nullptr;
    GtkListStore* store = nullptr;
    std::vector<Column> columns;
    int mode = list_view_mode::details;
    // The release that ends a double click is no click of its own.
    bool after_double = false;
    // The row pressed with Ctrl while it was selected: the press unselects it.
    int toggled = -1;
    // The store is off the views while a fill or a clear goes on; the idle
    // source puts it back.
    bool detached = false;
    guint reattach_source = 0;

    ListView() = default;
    ListView(const ListView&) = delete;
    ListView& operator=(const ListView&) = delete;
    ~ListView() {
        if (reattach_source) g_source_remove(reattach_source);
        if (store) g_object_unref(store);
    }
    bool details() const { return mode == list_view_mode::details; }
    GtkTreeModel* model() const { return GTK_TREE_MODEL(store); }
};

ListView* of(Window w) {
    WindowRec* r = find(w);
    if (!r || r->dying || r->kind != Kind::list_view || !r->control) return nullptr;
    return static_cast<ListView*>(g_object_get_data(G_OBJECT(r->control), state_key));
}

GtkListStore* new_store(size_t texts) {
    std::vector<GType> types = {G_TYPE_POINTER, GDK_TYPE_PIXBUF, GDK_TYPE_PIXBUF, G_TYPE_STRING};
    types.insert(types.end(), texts, G_TYPE_STRING);
    return gtk_list_store_newv(int(types.size()), types.data());
}

void attach(ListView* lv) {
    if (!lv->detached) return;
    lv->detached = false;
    if (lv->reattach_source) g_source_remove(lv->reattach_source);
    lv->reattach_source = 0;
    gtk_tree_view_set_model(lv->tree, lv->model());
    gtk_icon_view_set_model(lv->icons, lv->model());
}

// Takes the store off the views until attach, which runs at the loop's next
// turn, before any event or drawing, if nothing has asked for the views
// before.
void detach(ListView* lv) {
    if (lv->detached) return;
    lv->detached = true;
    gtk_tree_view_set_model(lv->tree, nullptr);
    gtk_icon_view_set_model(lv->icons, nullptr);
    lv->reattach_source = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer p) {
            auto* lv = static_cast<ListView*>(p);
            lv->reattach_source = 0;
            attach(lv);
            return G_SOURCE_REMOVE;
        },
        lv, nullptr);
}

bool nth_row(ListView* lv, int row, GtkTreeIter* it) {
    return row >= 0 && gtk_tree_model_iter_nth_child(lv->model(), it, nullptr, row);
}

int index_of(GtkTreePath* path) {
    if (!path) return -1;
    int i = gtk_tree_path_get_depth(path) > 0 ? gtk_tree_path_get_indices(path)[0] : -1;
    gtk_tree_path_free(path);
    return i;
}

std::string text_at(ListView* lv, GtkTreeIter* it, size_t column) {
    if (column >= lv->columns.size()) return {};
    gchar* s = nullptr;
    gtk_tree_model_get(lv->model(), it, col_text0 + int(column), &s, -1);
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

// The tile view shows the first column's text with the next two fainter
// (in the text's own colour, so they stay readable on the selection).
void update_tile(ListView* lv, GtkTreeIter* it) {
    if (lv->mode != list_view_mode::tile) return;
    std::string markup;
    for (size_t c = 0; c < 3 && c < lv->columns.size(); ++c) {
        std::string t = text_at(lv, it, c);
        if (c > 0 && t.empty()) continue;
        gchar* e = g_markup_escape_text(t.c_str(), -1);
        if (c == 0)
            markup += e;
        else
            markup += std::string("\n<span fgalpha=\"55%\">") + e + "</span>";
        g_free(e);
    }
    gtk_list_store_set(lv->store, it, col_tile, markup.c_str(), -1);
}

void update_tiles(ListView* lv) {
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(lv->model(), &it); ok;
         ok = gtk_tree_model_iter_next(lv->model(), &it))
        update_tile(lv, &it);
}

void add_tree_column(ListView* lv, size_t c) {
    const Column& col = lv->columns[c];
    float xalign = col.align == list_align::right    ? 1.0f
                   : col.align == list_align::centre ? 0.5f
                                                     : 0.0f;
    GtkTreeViewColumn* tc = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(tc, col.title.c_str());
    gtk_tree_view_column_set_sizing(tc, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(tc, std::max(1, col.width));
    gtk_tree_view_column_set_resizable(tc, TRUE);
    gtk_tree_view_column_set_alignment(tc, xalign);
    if (c == 0) {
        GtkCellRenderer* pix = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(tc, pix, FALSE);
        gtk_tree_view_column_add_attribute(tc, pix, "pixbuf", col_small);
    }
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    g_object_set(text, "xalign", xalign, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
    gtk_tree_view_column_pack_start(tc, text, TRUE);
    gtk_tree_view_column_add_attribute(tc, text, "text", col_text0 + int(c));
    gtk_tree_view_append_column(lv->tree, tc);
}

// The columns as described, then an empty one that takes the rest of the
// width, so that the last real column keeps its own.
void rebuild_tree_columns(ListView* lv) {
    GList* old = gtk_tree_view_get_columns(lv->tree);
    for (GList* c = old; c; c = c->next)
        gtk_tree_view_remove_column(lv->tree, GTK_TREE_VIEW_COLUMN(c->data));
    g_list_free(old);
    for (size_t c = 0; c < lv->columns.size(); ++c) add_tree_column(lv, c);
    GtkTreeViewColumn* filler = gtk_tree_view_column_new();
    gtk_tree_view_column_set_sizing(filler, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_expand(filler, TRUE);
    gtk_tree_view_append_column(lv->tree, filler);
}

void configure_icons(ListView* lv) {
    int m = lv->mode;
    bool large = m == list_view_mode::icon || m == list_view_mode::tile;
    gtk_icon_view_set_markup_column(lv->icons, -1);
    gtk_icon_view_set_text_column(lv->icons, -1);
    gtk_icon_view_set_pixbuf_column(lv->icons, large ? col_large : col_small);
    if (m == list_view_mode::tile)
        gtk_icon_view_set_markup_column(lv->icons, col_tile);
    else if (!lv->columns.empty())
        gtk_icon_view_set_text_column(lv->icons, col_text0);
    gtk_icon_view_set_item_orientation(lv->icons, m == list_view_mode::icon
                                                      ? GTK_ORIENTATION_VERTICAL
                                                      : GTK_ORIENTATION_HORIZONTAL);
    // GTK sizes the items from the icons (its texts wrap at four times a
    // 32-pixel icon's width, about 100 pixels beside a 16-pixel one); a
    // width of our own would only be stretched past the view.
    gtk_icon_view_set_item_width(lv->icons, -1);
    gtk_icon_view_set_spacing(lv->icons, 4);
    gtk_icon_view_set_row_spacing(lv->icons, m == list_view_mode::icon ? 6 : 0);
    gtk_icon_view_set_item_padding(lv->icons, 2);
}

// Focus and selection of the view being shown.
int focused_row(ListView* lv) {
    attach(lv);
    GtkTreePath* path = nullptr;
    if (lv->details())
        gtk_tree_view_get_cursor(lv->tree, &path, nullptr);
    else
        gtk_icon_view_get_cursor(lv->icons, &path, nullptr);
    return index_of(path);
}

bool row_selected(ListView* lv, int row) {
    attach(lv);
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    bool s = lv->details()
                 ? gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(lv->tree), path)
                 : gtk_icon_view_path_is_selected(lv->icons, path);
    gtk_tree_path_free(path);
    return s;
}

void unselect_all(ListView* lv) {
    attach(lv);
    if (lv->details())
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(lv->tree));
    else
        gtk_icon_view_unselect_all(lv->icons);
}

// Moves the focus to row (none for -1) and selects it or nothing.
void set_focus_and_selection(ListView* lv, int row, bool selected) {
    attach(lv);
    if (row < 0 || row >= gtk_tree_model_iter_n_children(lv->model(), nullptr)) {
        unselect_all(lv);
        return;
    }
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    if (lv->details()) {
        gtk_tree_view_set_cursor(lv->tree, path, nullptr, FALSE);
    } else {
        gtk_icon_view_set_cursor(lv->icons, path, nullptr, FALSE);
        gtk_icon_view_unselect_all(lv->icons);
        gtk_icon_view_select_path(lv->icons, path);
    }
    if (!selected) unselect_all(lv);
    gtk_tree_path_free(path);
}

int row_at(ListView* lv, double x, double y) {
    attach(lv);
    GtkTreePath* path = nullptr;
    if (lv->details()) {
        if (!gtk_tree_view_get_path_at_pos(lv->tree, int(x), int(y), &path, nullptr, nullptr,
                                           nullptr))
            return -1;
    } else {
        path = gtk_icon_view_get_path_at_pos(lv->icons, int(x), int(y));
    }
    return index_of(path);
}

// The window the rows are drawn in (and pointer events over them arrive in).
bool over_rows(ListView* lv, GtkWidget* widget, GdkWindow* w) {
    if (widget == GTK_WIDGET(lv->tree)) return w == gtk_tree_view_get_bin_window(lv->tree);
    return w != gtk_widget_get_window(widget);  // the icon view's only child window
}

// Before GTK sees a press: whether Ctrl is pressing the selected row.
gboolean on_press(GtkWidget* widget, GdkEventButton* b, gpointer data) {
    auto* lv = static_cast<ListView*>(data);
    attach(lv);  // GTK's own handler looks at the rows next
    lv->toggled = -1;
    if (b->type == GDK_BUTTON_PRESS && b->button == 1 && (b->state & GDK_CONTROL_MASK) &&
        over_rows(lv, widget, b->window)) {
        int row = row_at(lv, b->x, b->y);
        if (row >= 0 && row_selected(lv, row)) lv->toggled = row;
    }
    return FALSE;
}

// After GTK has moved the selection with a press, the classic list view's
// rules on top: a press on empty space (without Ctrl or Shift) selects
// nothing, Ctrl with a press on the selected row unselects it, a right press
// selects the row below it; releases and the double click are reported.
void on_event_after(GtkWidget* widget, GdkEvent* e, gpointer data) {
    auto* lv = static_cast<ListView*>(data);
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_2BUTTON_PRESS &&
        e->type != GDK_BUTTON_RELEASE)
        return;
    const GdkEventButton& b = e->button;
    if ((b.button != 1 && b.button != 3) || !over_rows(lv, widget, b.window)) return;
    Window h = lv->handle;
    if (input_blocked(h)) return;
    bool left = b.button == 1;
    if (e->type == GDK_BUTTON_PRESS) {
        int row = row_at(lv, b.x, b.y);
        if (left && row < 0 && !(b.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK))) unselect_all(lv);
        if (left && row >= 0 && row == lv->toggled) unselect_all(lv);
        if (!left) set_focus_and_selection(lv, row, true);
        return;
    }
    if (e->type == GDK_2BUTTON_PRESS) {
        if (!left) return;
        lv->after_double = true;
        notify_parent(h, list_notify::double_click);  // lv may be gone from here on
        return;
    }
    if (left && lv->after_double) {
        lv->after_double = false;
        return;
    }
    notify_parent(h, left ? list_notify::click : list_notify::right_click);
}

// A view given or taking the focus puts its cursor on the first row when it
// has none: it must see the rows for that.
gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    attach(static_cast<ListView*>(data));
    return FALSE;
}
void on_grab_focus(GtkWidget*, gpointer data) {
    attach(static_cast<ListView*>(data));
}

void free_state(gpointer p) {
    delete static_cast<ListView*>(p);
}

// The views of icons flow their items into rows: they scroll only up and down.
GtkWidget* scrolled(GtkWidget* child, bool across) {
    GtkWidget* s = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(s),
                                   across ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(s), child);
    gtk_widget_show(child);
    return s;
}

}  // namespace

GtkWidget* make_list_view(WindowRec* rec) {
    auto* lv = new ListView;
    lv->handle = rec->handle;
    lv->store = new_store(0);
    lv->tree = GTK_TREE_VIEW(gtk_tree_view_new_with_model(lv->model()));
    lv->icons = GTK_ICON_VIEW(gtk_icon_view_new_with_model(lv->model()));
    gtk_tree_view_set_enable_search(lv->tree, FALSE);
    gtk_tree_view_set_fixed_height_mode(lv->tree, TRUE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(lv->tree), GTK_SELECTION_SINGLE);
    gtk_icon_view_set_selection_mode(lv->icons, GTK_SELECTION_SINGLE);
    style_list_widget(GTK_WIDGET(lv->tree));
    style_list_widget(GTK_WIDGET(lv->icons));
    for (GtkWidget* w : {GTK_WIDGET(lv->tree), GTK_WIDGET(lv->icons)}) {
        g_signal_connect(w, "button-press-event", G_CALLBACK(on_press), lv);
        g_signal_connect(w, "event-after", G_CALLBACK(on_event_after), lv);
        g_signal_connect(w, "focus-in-event", G_CALLBACK(on_focus_in), lv);
        g_signal_connect(w, "grab-focus", G_CALLBACK(on_grab_focus), lv);
    }
    rebuild_tree_columns(lv);
    configure_icons(lv);
    lv->tree_scroll = scrolled(GTK_WIDGET(lv->tree), true);
    lv->icon_scroll = scrolled(GTK_WIDGET(lv->icons), false);
    lv->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(lv->box), lv->tree_scroll, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(lv->box), lv->icon_scroll, TRUE, TRUE, 0);
    gtk_widget_show(lv->tree_scroll);  // the icon view waits until a mode asks for it
    g_object_set_data_full(G_OBJECT(lv->box), state_key, lv, free_state);
    return lv->box;
}

ListViewWidgets list_view_widgets(Window w) {
    ListView* lv = of(w);
    if (!lv) return {};
    attach(lv);
    return {lv->tree, lv->icons, lv->details(), lv->mode};
}

int list_view_focused(Window w) {
    ListView* lv = of(w);
    return lv ? focused_row(lv) : -1;
}

std::u16string list_view_cell_text(Window w, int row, int column) {
    ListView* lv = of(w);
    GtkTreeIter it;
    if (!lv || column < 0 || !nth_row(lv, row, &it)) return {};
    return widen(text_at(lv, &it, size_t(column)));
}

GdkPixbuf* list_view_row_icon(Window w, int row, bool large) {
    ListView* lv = of(w);
    GtkTreeIter it;
    if (!lv || !nth_row(lv, row, &it)) return nullptr;
    GdkPixbuf* p = nullptr;
    gtk_tree_model_get(lv->model(), &it, large ? col_large : col_small, &p, -1);
    if (p) g_object_unref(p);  // the store keeps it
    return p;
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

void list_view_insert_column(Window w, int index, std::u16string_view title, int width, int align) {
    ListView* lv = of(w);
    if (!lv) return;
    attach(lv);
    size_t at = size_t(std::clamp(index, 0, int(lv->columns.size())));
    lv->columns.insert(lv->columns.begin() + long(at), Column{narrow(title), width, align});
    // A store's columns are fixed: a new store with room for the column,
    // the rows copied across with their texts moved past it.
    GtkListStore* store = new_store(lv->columns.size());
    GtkTreeIter from;
    for (bool ok = gtk_tree_model_get_iter_first(lv->model(), &from); ok;
         ok = gtk_tree_model_iter_next(lv->model(), &from)) {
        GtkTreeIter to;
        gtk_list_store_append(store, &to);
        int n = gtk_tree_model_get_n_columns(lv->model());
        for (int c = 0; c < n; ++c) {
            GValue v = G_VALUE_INIT;
            gtk_tree_model_get_value(lv->model(), &from, c, &v);
            int dest = c >= col_text0 + int(at) ? c + 1 : c;
            gtk_list_store_set_value(store, &to, dest, &v);
            g_value_unset(&v);
        }
    }
    gtk_tree_view_set_model(lv->tree, GTK_TREE_MODEL(store));
    gtk_icon_view_set_model(lv->icons, GTK_TREE_MODEL(store));
    g_object_unref(lv->store);
    lv->store = store;
    rebuild_tree_columns(lv);
    configure_icons(lv);
    update_tiles(lv);
}

void list_view_set_mode(Window w, int mode) {
    ListView* lv = of(w);
    if (!lv || mode < list_view_mode::icon || mode > list_view_mode::tile || mode == lv->mode)
        return;
    attach(lv);
    // The focus and the selection go with the rows into the other view.
    int focus = focused_row(lv);
    bool selected = focus >= 0 && row_selected(lv, focus);
    bool was_details = lv->details();
    lv->mode = mode;
    if (mode == list_view_mode::tile) update_tiles(lv);
    configure_icons(lv);
    if (was_details != lv->details()) {
        gtk_widget_set_visible(lv->tree_scroll, lv->details());
        gtk_widget_set_visible(lv->icon_scroll, !lv->details());
        set_focus_and_selection(lv, focus, selected);
    }
}

int list_view_insert_row(Window w, int index, uintptr_t data, const std::shared_ptr<Icon>& small,
                         const std::shared_ptr<Icon>& large) {
    ListView* lv = of(w);
    if (!lv) return -1;
    int count = gtk_tree_model_iter_n_children(lv->model(), nullptr);
    int at = std::clamp(index, 0, count);
    // Filling an empty list: nothing is selected that the views would lose.
    if (count == 0) detach(lv);
    // Every row gets pictures of its view's size, whatever size it came in.
    auto sized = [](const Icon* icon, int size) -> GdkPixbuf* {
        GdkPixbuf* p = icon_pixbuf(icon);
        if (!p) return nullptr;
        if (gdk_pixbuf_get_width(p) == size && gdk_pixbuf_get_height(p) == size)
            return GDK_PIXBUF(g_object_ref(p));
        return gdk_pixbuf_scale_simple(p, size, size, GDK_INTERP_BILINEAR);
    };
    GdkPixbuf* s = sized(small.get(), 16);
    GdkPixbuf* l = sized(large.get(), 32);
    GtkTreeIter it;
    gtk_list_store_insert_with_values(lv->store, &it, at, col_data, (gpointer)data, col_small, s,
                                      col_large, l, col_tile, "", -1);
    if (s) g_object_unref(s);
    if (l) g_object_unref(l);
    return at;
}

void list_view_set_text(Window w, int row, int column, std::u16string_view text) {
    ListView* lv = of(w);
    GtkTreeIter it;
    if (!lv || column < 0 || size_t(column) >= lv->columns.size() || !nth_row(lv, row, &it)) return;
    gtk_list_store_set(lv->store, &it, col_text0 + column, narrow(text).c_str(), -1);
    if (column < 3) update_tile(lv, &it);
}

void list_view_delete_all(Window w) {
    ListView* lv = of(w);
    if (!lv) return;
    // A clear of many rows: a new empty store off the views, as each row's
    // removal would reach them one by one. The selection goes with the rows
    // anyway.
    if (gtk_tree_model_iter_n_children(lv->model(), nullptr) <= 1) {
        gtk_list_store_clear(lv->store);
        return;
    }
    detach(lv);
    g_object_unref(lv->store);
    lv->store = new_store(lv->columns.size());
}

int list_view_count(Window w) {
    ListView* lv = of(w);
    return lv ? gtk_tree_model_iter_n_children(lv->model(), nullptr) : 0;
}

uintptr_t list_view_data(Window w, int row) {
    ListView* lv = of(w);
    GtkTreeIter it;
    if (!lv || !nth_row(lv, row, &it)) return 0;
    gpointer p = nullptr;
    gtk_tree_model_get(lv->model(), &it, col_data, &p, -1);
    return (uintptr_t)p;
}

int list_view_selected(Window w) {
    ListView* lv = of(w);
    if (!lv) return -1;
    int row = focused_row(lv);
    return row >= 0 && row_selected(lv, row) ? row : -1;
}

}  // namespace plat::ui
