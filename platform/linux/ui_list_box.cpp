// The sorted list box: a GtkListBox in a bordered scrolled window, its rows
// kept in the order of the locale's collation by a sort function. Each row
// holds its text, its collation key and the application's value. The person's
// selection and double clicks reach the parent as commands.
#include <cstring>

#include "platform/linux/ui_list_internal.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

// The two keys hang our data on different widgets: this one on the scrolled window, where of()
// looks for it, the other on every row list_box_add makes.
const char* const state_key = "pellomar-list-box";
const char* const row_key = "pellomar-list-box-row";

struct Row {
    std::string text;
    std::string key;  // the locale's collation key of the text
    uintptr_t data = 0;
    uint64_t serial = 0;  // equal texts stay in the order they came
};

struct ListBox {
    Window handle = Window::none;
    GtkWidget* scroll = nullptr;
    GtkListBox* list = nullptr;
    // Counts the rows ever added, not those present: list_box_reset leaves it running, so a serial
    // is not used twice in one list box.
    uint64_t added = 0;
    bool quiet = false;  // our own changes are not the person's
    // The row selected last: clicking it again changes nothing.
    GtkListBoxRow* selected = nullptr;
};

ListBox* of(Window w) {
    WindowRec* r = find(w);
    if (!r || r->dying || r->kind != Kind::list_box || !r->control) return nullptr;
    return static_cast<ListBox*>(g_object_get_data(G_OBJECT(r->control), state_key));
}

// Takes null and gives null, so the getters below can pass on a lookup that found no row.
const Row* row_of(GtkListBoxRow* r) {
    return r ? static_cast<const Row*>(g_object_get_data(G_OBJECT(r), row_key)) : nullptr;
}

// Compares the stored keys byte by byte; for equal keys the older row comes first: serials 3 and 5
// give -1. Both rows must already carry their Row, as neither pointer is tested.
int sort_rows(GtkListBoxRow* a, GtkListBoxRow* b, gpointer) {
    const Row* x = row_of(a);
    const Row* y = row_of(b);
    if (int c = std::strcmp(x->key.c_str(), y->key.c_str())) return c;
    return x->serial < y->serial ? -1 : x->serial > y->serial ? 1 : 0;
}

// The row is null when the selection is cleared. The new row is remembered even while quiet is
// set, so a click on a row that list_box_select chose is not reported as a change.
void on_row_selected(GtkListBox*, GtkListBoxRow* row, gpointer data) {
    auto* lb = static_cast<ListBox*>(data);
    if (row == lb->selected) return;
    lb->selected = row;
    if (!lb->quiet) command_parent(lb->handle, list_box_code::selection_changed);
}

void on_row_activated(GtkListBox*, GtkListBoxRow*, gpointer data) {
    command_parent(static_cast<ListBox*>(data)->handle, list_box_code::double_click);
}

void free_row(gpointer p) {
    delete static_cast<Row*>(p);
}

void free_state(gpointer p) {
    delete static_cast<ListBox*>(p);
}

}  // namespace

GtkWidget* make_list_box(WindowRec* rec) {
    auto* lb = new ListBox;
    lb->handle = rec->handle;
    lb->list = GTK_LIST_BOX(gtk_list_box_new());
    gtk_list_box_set_selection_mode(lb->list, GTK_SELECTION_SINGLE);
    // One click selects, a double click (or Enter) activates.
    gtk_list_box_set_activate_on_single_click(lb->list, FALSE);
    gtk_list_box_set_sort_func(lb->list, sort_rows, nullptr, nullptr);
    style_list_widget(GTK_WIDGET(lb->list));
    g_signal_connect(lb->list, "row-selected", G_CALLBACK(on_row_selected), lb);
    g_signal_connect(lb->list, "row-activated", G_CALLBACK(on_row_activated), lb);
    lb->scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(lb->scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(lb->scroll), GTK_SHADOW_IN);
    // A GtkListBox cannot scroll by itself, so GTK puts a viewport between the two; the list's
    // direct parent is not the scrolled window.
    gtk_container_add(GTK_CONTAINER(lb->scroll), GTK_WIDGET(lb->list));
    gtk_widget_show(GTK_WIDGET(lb->list));
    // The scrolled window owns the state from here on. The list's signal handlers hold the same
    // pointer without owning it.
    g_object_set_data_full(G_OBJECT(lb->scroll), state_key, lb, free_state);
    return lb->scroll;
}

GtkListBox* list_box_widget(Window w) {
    ListBox* lb = of(w);
    return lb ? lb->list : nullptr;
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

// Returns the row's place in the sorted order, or -1 if w is no live list box. With "b" and "c"
// present, adding "a" returns 0 and moves the others to 1 and 2, so indexes kept from before may
// be out of date.
int list_box_add(Window w, std::u16string_view text, uintptr_t data) {
    ListBox* lb = of(w);
    if (!lb) return -1;
    auto* row = new Row;
    row->text = narrow(text);
    // Made once per row, so that sorting has just bytes to compare. GLib allocates the key; it is
    // copied, then freed with g_free.
    gchar* key = g_utf8_collate_key(row->text.c_str(), -1);
    row->key = key;
    g_free(key);
    row->data = data;
    row->serial = lb->added++;
    GtkWidget* label = gtk_label_new(row->text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // The box does not scroll sideways, so without this a long text would force the whole box
    // wider.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    GtkWidget* r = gtk_list_box_row_new();
    // This must come before the insertion, which runs sort_rows on the new row. The row widget now
    // owns the Row and frees it through free_row.
    g_object_set_data_full(G_OBJECT(r), row_key, row, free_row);
    gtk_container_add(GTK_CONTAINER(r), label);
    gtk_widget_show_all(r);
    lb->quiet = true;
    // With a sort function set, -1 does not mean the end: GTK puts the row where sort_rows says.
    gtk_list_box_insert(lb->list, r, -1);
    lb->quiet = false;
    return gtk_list_box_row_get_index(GTK_LIST_BOX_ROW(r));
}

void list_box_reset(Window w) {
    ListBox* lb = of(w);
    if (!lb) return;
    lb->quiet = true;
    // The returned list is a copy, so destroying rows does not disturb the walk; g_list_free
    // releases its links alone.
    GList* kids = gtk_container_get_children(GTK_CONTAINER(lb->list));
    for (GList* k = kids; k; k = k->next) gtk_widget_destroy(GTK_WIDGET(k->data));
    g_list_free(kids);
    // A row added later could get the address of a destroyed one, and on_row_selected would then
    // take it for the row already selected.
    lb->selected = nullptr;
    lb->quiet = false;
}

int list_box_count(Window w) {
    ListBox* lb = of(w);
    if (!lb) return 0;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(lb->list));
    int n = int(g_list_length(kids));
    g_list_free(kids);
    return n;
}

std::u16string list_box_text(Window w, int index) {
    ListBox* lb = of(w);
    const Row* row =
        lb && index >= 0 ? row_of(gtk_list_box_get_row_at_index(lb->list, index)) : nullptr;
    return row ? widen(row->text) : std::u16string();
}

// Gives 0 for a missing row, which looks the same as a row added with 0 as its data.
uintptr_t list_box_data(Window w, int index) {
    ListBox* lb = of(w);
    const Row* row =
        lb && index >= 0 ? row_of(gtk_list_box_get_row_at_index(lb->list, index)) : nullptr;
    return row ? row->data : 0;
}

int list_box_selection(Window w) {
    ListBox* lb = of(w);
    GtkListBoxRow* r = lb ? gtk_list_box_get_selected_row(lb->list) : nullptr;
    return r ? gtk_list_box_row_get_index(r) : -1;
}

// A negative index, or one past the end, clears the selection. The parent hears of neither case,
// since quiet is set throughout.
void list_box_select(Window w, int index) {
    ListBox* lb = of(w);
    if (!lb) return;
    lb->quiet = true;
    GtkListBoxRow* r = index >= 0 ? gtk_list_box_get_row_at_index(lb->list, index) : nullptr;
    if (r)
        gtk_list_box_select_row(lb->list, r);
    else
        gtk_list_box_unselect_all(lb->list);
    lb->quiet = false;
}

}  // namespace plat::ui
