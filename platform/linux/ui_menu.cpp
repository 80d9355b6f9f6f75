// Menu bars and popup menus. A chosen entry reaches its window's handler as
// msg::command with the entry's 16-bit id, after the menu has closed.
#include "platform/linux/ui_internal.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

// Turns MenuItem trees into GTK menu widgets and turns the activation of a leaf entry into
// msg::command for the owner window. build() stores the id and owner on the leaf's widget, and
// on_activate() reads them back. With no popup open the command is posted at once. While one is
// open the choice is only noted in shared variables, and popup_menu() posts it when its nested
// loop has ended. The testing functions look entries up through the same stored data. The shared
// variables have no lock, so everything here belongs on the GTK thread.
const char* const id_key = "pellomar-menu-id";
const char* const owner_key = "pellomar-menu-owner";

// The popup being shown and what was chosen in it (tests choose through it).
GtkWidget* open_popup = nullptr;
// Kept apart from the choice because 0 and -1 can both be ids, which leaves no number to mean
// "nothing chosen".
bool popup_chosen = false;
int popup_choice = 0;

// GTK closes the menu before it activates the entry, both within one call, so the popup's done
// flag may already be set when this runs. The choice still counts, because popup_menu() reads it
// only after that dispatch has returned.
void on_activate(GtkMenuItem* item, gpointer) {
    int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), id_key));
    Window owner = (Window)(uintptr_t)g_object_get_data(G_OBJECT(item), owner_key);
    if (open_popup) {
        popup_chosen = true;
        popup_choice = id;
        return;
    }
    // The low half carries the id and the high half the notification code; the shift binds tighter
    // than the "or". An id of -1 is cut to 0xFFFF, so it cannot spill into the code.
    post_message(owner, msg::command, (uintptr_t)(id & 0xFFFF) | notify_code::clicked << 16, 0);
}

// Calls itself for submenus, which are plain menus even under a bar. The entries are shown here
// but the returned shell is not, and its reference is still floating: the caller has to show it
// and take it over. Texts and ids are copied into the widgets, so the items need not outlive the
// call.
GtkWidget* build(const std::vector<MenuItem>& items, Window owner, bool bar) {
    GtkWidget* shell = bar ? gtk_menu_bar_new() : gtk_menu_new();
    for (const MenuItem& it : items) {
        GtkWidget* w;
        // Tested first, so a separator's other fields are ignored, and without an owner stored on
        // it no lookup can match it.
        if (it.separator) {
            w = gtk_separator_menu_item_new();
        } else {
            std::string label = mnemonic_label(it.text);
            if (it.checked) {
                w = gtk_check_menu_item_new_with_mnemonic(label.c_str());
                // Has to come before the "activate" handler is connected: GTK changes the check
                // mark by activating the entry, which would otherwise send a command while the
                // menu is being built.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
            } else {
                w = gtk_menu_item_new_with_mnemonic(label.c_str());
            }
            // An entry with a submenu only opens it: its own id is dropped and no handler is
            // connected.
            if (!it.items.empty())
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), build(it.items, owner, false));
            else {
                g_object_set_data(G_OBJECT(w), id_key, GINT_TO_POINTER(it.id));
                g_object_set_data(G_OBJECT(w), owner_key, (gpointer)(uintptr_t)owner);
                g_signal_connect(w, "activate", G_CALLBACK(on_activate), nullptr);
            }
            gtk_widget_set_sensitive(w, !it.disabled);
        }
        gtk_widget_show(w);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), w);
    }
    return shell;
}

// The pointer leads to a local variable of popup_menu(), which destroys the menu before that
// variable goes out of scope.
void on_deactivate(GtkMenuShell*, gpointer done) {
    *static_cast<bool*>(done) = true;
}

}  // namespace

// Converts "&" mnemonics to GTK's "_" form. "A && B_c" becomes "A & B__c", and "(&F)" becomes
// "(_F)".
std::string mnemonic_label(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // A lone "&" at the very end has nothing to mark and is copied as it is by the last
        // branch.
        if (c == u'&' && i + 1 < text.size()) {
            if (text[i + 1] == u'&') {
                out += u'&';
                ++i;
            } else {
                out += u'_';  // the next character is the mnemonic
            }
        } else if (c == u'_') {
            out += u"__";
        } else {
            out += c;
        }
    }
    return narrow(out);
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

// Replaces any earlier bar. An empty menu leaves an empty bar in place instead of removing it.
void set_menu_bar(Window window, const Menu& menu) {
    WindowRec* r = find(window);
    if (!r || !r->top || r->dying) return;
    if (r->menu_bar) gtk_widget_destroy(r->menu_bar);
    r->menu_bar = build(menu.items, window, true);
    gtk_box_pack_start(GTK_BOX(r->box), r->menu_bar, FALSE, FALSE, 0);
    gtk_widget_show(r->menu_bar);
}

// Blocks in a nested main loop until the menu closes. Handlers run meanwhile and may destroy the
// owner, so after the loop only the window's handle is used, not its record.
void popup_menu(Window owner, const Menu& menu, Point screen, uint32_t align) {
    WindowRec* r = find(owner);
    if (!r || r->dying || menu.items.empty()) return;
    GtkWindow* frame = frame_of(owner);
    if (!frame) return;
    // A window never shown (a program started into the tray) still anchors
    // a menu, the tray icon's.
    if (!gtk_widget_get_realized(GTK_WIDGET(frame))) gtk_widget_realize(GTK_WIDGET(frame));
    GtkWidget* m = build(menu.items, owner, false);
    gtk_menu_attach_to_widget(GTK_MENU(m), GTK_WIDGET(frame), nullptr);
    GdkWindow* anchor = gtk_widget_get_window(GTK_WIDGET(frame));
    int ox = 0, oy = 0;
    gdk_window_get_origin(anchor, &ox, &oy);
    // GTK wants the point relative to the anchor window: screen x 300 with the window's origin at
    // 100 gives 200.
    GdkRectangle at = {screen.x - ox, screen.y - oy, 1, 1};
    // Names the corner of the menu that is put on the point. With align_right and align_bottom it
    // is the south-east one, so the menu extends up and to the left.
    GdkGravity menu_corner =
        (align & align_right)
            ? ((align & align_bottom) ? GDK_GRAVITY_SOUTH_EAST : GDK_GRAVITY_NORTH_EAST)
            : ((align & align_bottom) ? GDK_GRAVITY_SOUTH_WEST : GDK_GRAVITY_NORTH_WEST);
    // A popup opened from a timer or a notification has no event behind
    // it; GTK wants one to know which pointer and keyboard to grab.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        // Freeing the event drops a reference to its window, so the event is given one of its own.
        trigger->button.window = GDK_WINDOW(g_object_ref(anchor));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 1;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(anchor));
        gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    }
    bool done = false;
    g_signal_connect(m, "deactivate", G_CALLBACK(on_deactivate), &done);
    // A handler run by the loop below may open another popup. Each call saves the outer one's
    // state and puts it back, so an inner choice is not taken for the outer menu's.
    GtkWidget* outer_popup = open_popup;
    bool outer_chosen = popup_chosen;
    int outer_choice = popup_choice;
    open_popup = m;
    popup_chosen = false;
    // Our own reference keeps the widget valid through the loop, whatever the handlers destroy.
    g_object_ref_sink(m);
    gtk_menu_popup_at_rect(GTK_MENU(m), anchor, &at, GDK_GRAVITY_NORTH_WEST, menu_corner, trigger);
    gdk_event_free(trigger);
    // The caller waits until the menu is gone, as with the window system the
    // toolkit was designed for; timers go on firing meanwhile.
    if (!gtk_widget_get_visible(m)) done = true;
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // Copied out before the outer popup's values overwrite the shared variables.
    bool chosen = popup_chosen;
    int choice = popup_choice;
    open_popup = outer_popup;
    popup_chosen = outer_chosen;
    popup_choice = outer_choice;
    gtk_widget_destroy(m);
    g_object_unref(m);
    if (chosen)
        post_message(owner, msg::command, (uintptr_t)(choice & 0xFFFF) | notify_code::clicked << 16,
                     0);
}

namespace testing {

// Has to be called from a timer or handler, since popup_menu() is blocking. Only the popup's own
// entries are searched, not its submenus.
bool choose_menu_item(int id) {
    if (!open_popup) return false;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(open_popup));
    bool found = false;
    for (GList* k = kids; k && !found; k = k->next) {
        GtkWidget* w = GTK_WIDGET(k->data);
        // Missing data reads as id 0, so the owner is checked too; otherwise asking for 0 could
        // match a separator.
        if (g_object_get_data(G_OBJECT(w), owner_key) &&
            GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), id_key)) == id) {
            gtk_menu_shell_activate_item(GTK_MENU_SHELL(open_popup), w, TRUE);
            found = true;
        }
    }
    g_list_free(kids);
    return found;
}

std::vector<std::u16string> open_menu_texts() {
    std::vector<std::u16string> out;
    if (!open_popup) return out;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(open_popup));
    for (GList* k = kids; k; k = k->next)
        if (const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(k->data)))
            out.push_back(widen(l));
    g_list_free(kids);
    return out;
}

// Gives one value for each entry, separators included, in the order shown.
std::vector<bool> open_menu_checks() {
    std::vector<bool> out;
    if (!open_popup) return out;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(open_popup));
    for (GList* k = kids; k; k = k->next)
        out.push_back(GTK_IS_CHECK_MENU_ITEM(k->data) &&
                      gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(k->data)));
    g_list_free(kids);
    return out;
}

std::vector<std::string> menu_bar_labels(Window window) {
    std::vector<std::string> out;
    WindowRec* r = find(window);
    if (!r || !r->menu_bar) return out;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(r->menu_bar));
    for (GList* k = kids; k; k = k->next)
        if (const char* l = gtk_menu_item_get_label(GTK_MENU_ITEM(k->data))) out.push_back(l);
    g_list_free(kids);
    return out;
}

// Searches all levels without opening a menu. Submenus wait on a stack and the last one added is
// searched first, which decides between entries with the same id.
bool activate_menu_bar_item(Window window, int id) {
    WindowRec* r = find(window);
    if (!r || !r->menu_bar) return false;
    std::vector<GtkWidget*> stack = {r->menu_bar};
    while (!stack.empty()) {
        GtkWidget* shell = stack.back();
        stack.pop_back();
        GList* kids = gtk_container_get_children(GTK_CONTAINER(shell));
        for (GList* k = kids; k; k = k->next) {
            GtkWidget* w = GTK_WIDGET(k->data);
            if (GtkWidget* sub =
                    GTK_IS_MENU_ITEM(w) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(w)) : nullptr)
                stack.push_back(sub);
            else if (g_object_get_data(G_OBJECT(w), owner_key) &&
                     GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), id_key)) == id) {
                gtk_menu_item_activate(GTK_MENU_ITEM(w));
                g_list_free(kids);
                return true;
            }
        }
        g_list_free(kids);
    }
    return false;
}

}  // namespace testing
}  // namespace plat::ui
