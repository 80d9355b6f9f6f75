// Windows on GTK 3: one record per window, a container of our own ("view")
// for every toolkit window, GTK's own widgets for the system controls, and
// the translation of GTK's signals into numbered messages.
#include <cerrno>
#include <map>
#include <vector>

#include "platform/linux/ui_internal.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

// The table owns the records. They live on the heap, so a WindowRec* survives other insertions and
// removals, but not the erase of its own window in destroy_window(). Code that has called a
// handler must look the window up again by its handle.
std::map<uintptr_t, std::unique_ptr<WindowRec>>& table() {
    static std::map<uintptr_t, std::unique_ptr<WindowRec>> t;
    return t;
}
// Only counts up, so a destroyed window's handle is not given out again and finds nothing. A
// widget without rec_key data yields 0, which lies below the first handle and finds nothing
// either.
uintptr_t next_handle = 0x10;
const char* const rec_key = "pellomar-window";

// ------------------------------------------------------------------ the view
//
// A GtkFixed with a window of its own whose size requests ignore its
// children: a toolkit child created at the default (screen-sized) geometry
// must not make its top-level window grow. Children are placed exactly at
// their records' rectangles.

struct PlmView {
    // GObject casts between an instance and its parent type, so the parent structure must be the
    // first member.
    GtkFixed parent;
};
struct PlmViewClass {
    GtkFixedClass parent_class;
};

// Generates plm_view_get_type() and expects plm_view_init() and plm_view_class_init() under
// exactly these names.
G_DEFINE_TYPE(PlmView, plm_view, GTK_TYPE_FIXED)

void plm_view_init(PlmView* self) {
    // GtkFixed normally has no GdkWindow. With one of its own the view receives events in its own
    // coordinates, which inside() and the mouse messages rely on.
    gtk_widget_set_has_window(GTK_WIDGET(self), TRUE);
}

// Replaces the parent class's realize without calling it, so everything is done here: create the
// GdkWindow, hand it to the widget, register it so that its events reach the widget, and set the
// realized flag.
void view_realize(GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    GdkWindowAttr attr = {};
    attr.window_type = GDK_WINDOW_CHILD;
    attr.x = a.x;
    attr.y = a.y;
    attr.width = a.width;
    attr.height = a.height;
    attr.wclass = GDK_INPUT_OUTPUT;
    attr.visual = gtk_widget_get_visual(widget);
    attr.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK;
    // GDK reads x, y and the visual from `attr` only when the mask names them.
    GdkWindow* w = gdk_window_new(gtk_widget_get_parent_window(widget), &attr,
                                  GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
    gtk_widget_set_window(widget, w);
    gtk_widget_register_window(widget, w);
    gtk_widget_set_realized(widget, TRUE);
}

// The minimum of 1 lets a top-level window be shrunk below its content; the natural width follows
// the record.
void view_preferred_width(GtkWidget* widget, int* min, int* nat) {
    WindowRec* rec = find_widget(widget);
    *min = 1;
    *nat = rec ? std::max(1, rec->rect.width()) : 1;
}
void view_preferred_height(GtkWidget* widget, int* min, int* nat) {
    WindowRec* rec = find_widget(widget);
    *min = 1;
    *nat = rec ? std::max(1, rec->rect.height()) : 1;
}

void place_children(GtkWidget* view);

void view_size_allocate(GtkWidget* widget, GtkAllocation* a) {
    gtk_widget_set_allocation(widget, a);
    if (gtk_widget_get_realized(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), a->x, a->y, a->width, a->height);
    WindowRec* rec = find_widget(widget);
    // For a top-level window the record follows GTK; for a child it is the other way round, and
    // place_children() imposes the record. After move_window() the record already has the new
    // size, so no second size message is sent from here.
    if (rec && rec->top && !rec->dying &&
        (rec->rect.width() != a->width || rec->rect.height() != a->height)) {
        // The window system (or the person) resized the top-level window.
        rec->rect.right = rec->rect.left + a->width;
        rec->rect.bottom = rec->rect.top + a->height;
        Window h = rec->handle;
        // Width in the low 16 bits and height above them: 800 by 600 gives 0x02580320. The record
        // is updated first, so client_rect() is right inside the handler.
        deliver(rec, {msg::size, 0, (intptr_t)((a->width & 0xFFFF) | (a->height & 0xFFFF) << 16)});
        // The handler may have destroyed this window, which frees `rec` and the widgets below it.
        // The handle was saved beforehand for this test.
        if (!find(h)) return;
    }
    place_children(widget);
}

void place_children(GtkWidget* view) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(view));
    for (GList* k = kids; k; k = k->next) {
        GtkWidget* child = GTK_WIDGET(k->data);
        WindowRec* c = find_widget(child);
        if (!c || !gtk_widget_get_visible(child)) continue;
        GtkRequisition req;
        // GTK expects a widget's preferred size to be asked before it is allocated. The result
        // goes unused because the record's rectangle decides, with at least 1 by 1.
        gtk_widget_get_preferred_size(child, &req, nullptr);
        GtkAllocation ca = {c->rect.left, c->rect.top, std::max(1, c->rect.width()),
                            std::max(1, c->rect.height())};
        gtk_widget_size_allocate(child, &ca);
    }
    // The list is a fresh copy and is freed here; the widgets in it are not owned.
    g_list_free(kids);
}

// Drawing is not overridden: on_draw() returns FALSE, and the inherited handler then paints the
// children.
void plm_view_class_init(PlmViewClass* klass) {
    GtkWidgetClass* w = GTK_WIDGET_CLASS(klass);
    w->realize = view_realize;
    w->get_preferred_width = view_preferred_width;
    w->get_preferred_height = view_preferred_height;
    w->size_allocate = view_size_allocate;
    // The node the system controls' style sheet selects them under.
    gtk_widget_class_set_css_name(w, "pellomar-view");
}

// -------------------------------------------------------------- input events

bool input_blocked(WindowRec* rec) {
    // Climbs from the window to its top-level window and stops there. A disabled panel thus blocks
    // the controls in it, while a disabled owner does not block the dialog it owns.
    for (WindowRec* r = rec; r; r = r->top ? nullptr : find(r->parent))
        if (!r->enabled) return true;
    return false;
}

// pack(10, 20) gives 0x0014000A. A negative coordinate keeps its low 16 bits, so -1 becomes 0xFFFF
// and a reader has to extend the sign.
intptr_t pack(int x, int y) {
    return (intptr_t)((x & 0xFFFF) | (y & 0xFFFF) << 16);
}

// GDK numbers the middle button 2 and the right button 3.
uintptr_t key_state(guint state) {
    uintptr_t s = 0;
    if (state & GDK_BUTTON1_MASK) s |= mk::left;
    if (state & GDK_BUTTON3_MASK) s |= mk::right;
    if (state & GDK_BUTTON2_MASK) s |= mk::middle;
    if (state & GDK_SHIFT_MASK) s |= mk::shift;
    if (state & GDK_CONTROL_MASK) s |= mk::control;
    return s;
}

// Pointer events outside the client area arrive only while GTK holds an
// implicit grab after a press; the window below the pointer would get them
// from the toolkit's point of view, so they are dropped here.
bool inside(WindowRec* rec, double x, double y) {
    return x >= 0 && y >= 0 && x < rec->rect.width() && y < rec->rect.height();
}

// The cast cuts toward zero, so 12.7 becomes 12. The message holds the position twice: packed in
// 16-bit halves, and as a full Point.
void mouse(WindowRec* rec, uint32_t id, double fx, double fy, guint state) {
    int x = (int)fx, y = (int)fy;
    Message m{id, key_state(state), pack(x, y), {x, y}};
    deliver(rec, m);
}

gboolean on_motion(GtkWidget* w, GdkEventMotion* e, gpointer) {
    WindowRec* rec = find_widget(w);
    // TRUE ends the event's way here. Otherwise GTK would pass it on to the parent view, which
    // would take the same move as its own.
    if (!rec || input_blocked(rec) || !inside(rec, e->x, e->y)) return TRUE;
    mouse(rec, msg::mouse_move, e->x, e->y, e->state);
    return TRUE;
}

// Connected to both press and release; the event's type tells them apart. Other buttons are
// swallowed without a message.
gboolean on_button(GtkWidget* w, GdkEventButton* e, gpointer) {
    WindowRec* rec = find_widget(w);
    if (!rec || input_blocked(rec) || (e->button != 1 && e->button != 3)) return TRUE;
    bool left = e->button == 1;
    uint32_t id;
    if (e->type == GDK_BUTTON_PRESS) {
        // GTK reports a double click as a press followed at once by a
        // 2BUTTON_PRESS; the toolkit expects the double click instead of the
        // second press.
        if (GdkEvent* next = gdk_event_peek()) {
            // GDK sends press, release, press, 2BUTTON_PRESS, release; the toolkit gets down, up,
            // double, up. The type is tested first because the `button` member is valid just for
            // button events.
            bool dbl = next->type == GDK_2BUTTON_PRESS && next->button.window == e->window;
            // gdk_event_peek() returns a copy, which must be freed whether or not it is the double
            // click.
            gdk_event_free(next);
            if (dbl) return TRUE;
        }
        id = left ? msg::left_down : msg::right_down;
    } else if (e->type == GDK_2BUTTON_PRESS) {
        id = left ? msg::left_double : msg::right_double;
    } else if (e->type == GDK_BUTTON_RELEASE) {
        if (!inside(rec, e->x, e->y)) return TRUE;
        id = left ? msg::left_up : msg::right_up;
    } else {
        // The GDK_3BUTTON_PRESS of a triple click ends here. The plain press before it was already
        // delivered as a down, since the look-ahead matches just 2BUTTON_PRESS.
        return TRUE;
    }
    // The state is the one after the event: a press includes its button, a
    // release no longer does.
    guint mask = left ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    guint state = e->type == GDK_BUTTON_RELEASE ? (e->state & ~mask) : (e->state | mask);
    mouse(rec, id, e->x, e->y, state);
    return TRUE;
}

// Unlike moves and clicks, this is delivered to a blocked window too, so one that is disabled
// under the pointer still hears that the pointer has gone.
gboolean on_leave(GtkWidget* w, GdkEventCrossing* e, gpointer) {
    WindowRec* rec = find_widget(w);
    if (!rec) return TRUE;
    // Entering a child leaves this window too (detail inferior): the child
    // takes the moves from there, as the toolkit's hover rule expects.
    mouse(rec, msg::mouse_leave, e->x, e->y, e->state);
    return TRUE;
}

gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer) {
    WindowRec* rec = find_widget(w);
    if (!rec || rec->dying) return FALSE;
    std::unique_ptr<DrawContext> dc = cairo_context(cr);
    // The message borrows the drawing context, which ends with this function; a handler must not
    // keep the pointer. `rec` is not used after the delivery, as the handler may have destroyed
    // the window.
    Message m{msg::paint};
    m.dc = dc.get();
    deliver(rec, m);
    return FALSE;  // GTK draws the children over it
}

gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer) {
    WindowRec* rec = find_widget(w);
    if (!rec) return TRUE;
    // A window blocked by a modal run cannot be closed, as a disabled window
    // ignores its close box.
    if (!rec->enabled) return TRUE;
    // A window with a handler stays open unless that handler destroys it or passes the message to
    // default_handling(). Without one, the default destroys it directly.
    if (rec->handler)
        deliver(rec, {msg::close});
    else
        default_handling(rec->handle, {msg::close});
    return TRUE;  // the handler decides; GTK never destroys on its own
}

// The click goes to the parent's handler, not the button's own: the low 16 bits of the first
// parameter hold the control's id, the bits above hold the notification code, and the second
// parameter is the control's handle.
void on_clicked(GtkButton* b, gpointer) {
    WindowRec* rec = find_widget(GTK_WIDGET(b));
    if (!rec || rec->dying) return;
    if (WindowRec* p = find(rec->parent))
        deliver(p, {msg::command, (rec->id & 0xFFFF) | notify_code::clicked << 16,
                    (intptr_t)rec->handle});
}

// GTK emits "changed" for edits by program too, so set_text() on an entry also lands here and the
// parent gets the command before set_text() returns.
void on_changed(GtkEditable* e, gpointer) {
    WindowRec* rec = find_widget(GTK_WIDGET(e));
    if (!rec || rec->dying) return;
    rec->title = widen(gtk_entry_get_text(GTK_ENTRY(e)));
    if (WindowRec* p = find(rec->parent))
        deliver(p, {msg::command, (rec->id & 0xFFFF) | notify_code::changed << 16,
                    (intptr_t)rec->handle});
}

// Stores the handle, not the record's address. Once the record is erased, find_widget() gives null
// instead of a dangling pointer.
void attach(WindowRec* rec, GtkWidget* w) {
    g_object_set_data(G_OBJECT(w), rec_key, (gpointer)rec->handle);
}

GtkWidget* make_view() {
    GtkWidget* v = GTK_WIDGET(g_object_new(plm_view_get_type(), nullptr));
    // view_realize() reads this mask when it creates the GdkWindow; kinds of event missing from it
    // would not be sent.
    gtk_widget_add_events(v, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                 GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                 GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(v, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
    g_signal_connect(v, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(v, "button-release-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(v, "leave-notify-event", G_CALLBACK(on_leave), nullptr);
    g_signal_connect(v, "draw", G_CALLBACK(on_draw), nullptr);
    return v;
}

// A child's place is set by the parent view's place_children(), so the parent has to be allocated
// anew. This just queues the work; the main loop does it later.
void queue_place(WindowRec* rec) {
    if (GtkWidget* o = rec->outer()) {
        if (GtkWidget* p = gtk_widget_get_parent(o)) gtk_widget_queue_resize(p);
        gtk_widget_queue_resize(o);
    }
}

GdkCursor* cursor_for(Cursor c) {
    // Indexed by the enum's value, with room for three. A further Cursor value needs a longer
    // array as well as a name below.
    static GdkCursor* cache[3] = {};
    int i = (int)c;
    if (!cache[i]) {
        const char* name = c == Cursor::hand ? "pointer" : c == Cursor::wait ? "wait" : "default";
        cache[i] = gdk_cursor_new_from_name(gdk_display_get_default(), name);
    }
    return cache[i];
}

// The client area's corner on the screen, summed up the parents. With the top-level view at (100,
// 80), a panel at (10, 20) and a button at (5, 5) in it, the button is at (115, 105). A realized
// top-level window is measured at its view, so title bar and menu bar are left out; before that
// its record has to do.
Point origin(WindowRec* rec) {
    if (rec->top) {
        if (rec->view && gtk_widget_get_realized(rec->view)) {
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(rec->view), &x, &y);
            return {x, y};
        }
        return {rec->rect.left, rec->rect.top};
    }
    WindowRec* p = find(rec->parent);
    Point o = p ? origin(p) : Point{};
    return {o.x + rec->rect.left, o.y + rec->rect.top};
}

// Taken from the preferred size, so it works before the bar has been laid out. The callers add it
// because a record's rectangle covers the client area alone.
int menu_height(WindowRec* r) {
    if (!r->menu_bar || !gtk_widget_get_visible(r->menu_bar)) return 0;
    GtkRequisition mr;
    gtk_widget_get_preferred_size(r->menu_bar, nullptr, &mr);
    return mr.height;
}

// Lists the window, then its children's subtrees, then the windows it owns with theirs.
// destroy_window() sends its messages in this order. Dying records are left out, so overlapping
// destructions do not list a window twice.
void collect(Window w, std::vector<Window>& out) {
    out.push_back(w);
    std::vector<Window> kids, owned;
    for (auto& [h, r] : table())
        if (r->parent == w && !r->dying) (r->top ? owned : kids).push_back(r->handle);
    for (Window k : kids) collect(k, out);
    for (Window o : owned) collect(o, out);
}

}  // namespace

// Also finds windows that are being destroyed; callers that must not touch those test `dying`
// themselves.
WindowRec* find(Window window) {
    auto it = table().find((uintptr_t)window);
    return it == table().end() ? nullptr : it->second.get();
}

WindowRec* find_widget(GtkWidget* widget) {
    return find((Window)(uintptr_t)g_object_get_data(G_OBJECT(widget), rec_key));
}

// The handler runs at once and may destroy the window, so `rec` must be treated as invalid
// afterwards unless it is looked up again. Without a handler the result is 0.
intptr_t deliver(WindowRec* rec, const Message& m) {
    if (!rec || !rec->handler) return 0;
    return rec->handler->handle(rec->handle, m);
}

// A top-level window yields its own frame, a child that of the nearest top-level window above it.
GtkWindow* frame_of(Window window) {
    for (WindowRec* r = find(window); r; r = find(r->parent))
        if (r->top) return GTK_WINDOW(r->frame);
    return nullptr;
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

bool init() {
    // Set only after success, so a failed start, such as one without a display, can be tried
    // again.
    static bool done = false;
    if (done) return true;
    if (!gtk_init_check(nullptr, nullptr)) return false;
    install_control_style();
    done = true;
    return true;
}

Size screen_size() {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    // Some displays name no primary monitor; the first one then stands in. The work area leaves
    // out the desktop's panels.
    if (!m && d) m = gdk_display_get_monitor(d, 0);
    if (!m) return {1024, 768};
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    return {r.width, r.height};
}

// The checks come first, so a refused request leaves neither a record nor a widget behind. For a
// window that is not a child, `parent` is its owner and may be missing.
Window create_window(const WindowParams& p) {
    bool child = p.style & style::child;
    WindowRec* parent = find(p.parent);
    if (child && (!parent || !parent->view)) {
        errno = EINVAL;  // a child needs a live toolkit window to sit in
        return Window::none;
    }
    if (child && p.kind != Kind::toolkit && p.kind != Kind::button && p.kind != Kind::edit &&
        !is_list_kind(p.kind)) {
        errno = EINVAL;
        return Window::none;
    }
    if (!child && p.kind != Kind::toolkit) {
        errno = EINVAL;
        return Window::none;
    }
    auto rec = std::make_unique<WindowRec>();
    rec->handle = (Window)next_handle++;
    rec->kind = p.kind;
    rec->top = !child;
    rec->parent = parent ? parent->handle : Window::none;
    rec->handler = p.handler;
    rec->title = p.title;
    rec->rect = p.rect;
    rec->style = p.style;
    rec->id = p.id;
    rec->enabled = !(p.style & style::disabled);
    WindowRec* r = rec.get();
    // The record enters the table before its widgets exist, because set_menu_bar() and
    // show_window() below are given just the handle. `r` stays valid, as the move transfers
    // ownership and not the record.
    table()[(uintptr_t)r->handle] = std::move(rec);

    if (r->top) {
        r->frame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // Frame and view both lead to this record: on_delete() receives the frame, the input and
        // paint handlers the view.
        attach(r, r->frame);
        gtk_window_set_title(GTK_WINDOW(r->frame), narrow(p.title).c_str());
        gtk_window_set_resizable(GTK_WINDOW(r->frame), (p.style & style::sizing) != 0);
        if (!(p.style & style::caption) && (p.style & style::popup))
            gtk_window_set_decorated(GTK_WINDOW(r->frame), FALSE);
        if (GtkWindow* owner = frame_of(r->parent))
            gtk_window_set_transient_for(GTK_WINDOW(r->frame), owner);
        gtk_window_move(GTK_WINDOW(r->frame), p.rect.left, p.rect.top);
        g_signal_connect(r->frame, "delete-event", G_CALLBACK(on_delete), nullptr);
        r->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(r->frame), r->box);
        r->view = make_view();
        attach(r, r->view);
        // Packed at the end, which leaves the start of the box free for a menu bar.
        gtk_box_pack_end(GTK_BOX(r->box), r->view, TRUE, TRUE, 0);
        gtk_widget_show(r->box);
        gtk_widget_show(r->view);
        // Must come before the default size, which includes the bar's measured height.
        if (p.menu_bar) set_menu_bar(r->handle, *p.menu_bar);
        // The size given is the client area's; a menu bar comes on top.
        gtk_window_set_default_size(GTK_WINDOW(r->frame), std::max(1, p.rect.width()),
                                    std::max(1, p.rect.height() + menu_height(r)));
    } else {
        if (p.kind == Kind::toolkit) {
            r->view = make_view();
            attach(r, r->view);
        } else if (p.kind == Kind::button) {
            r->control = gtk_button_new_with_label(narrow(p.title).c_str());
            attach(r, r->control);
            g_signal_connect(r->control, "clicked", G_CALLBACK(on_clicked), nullptr);
        } else if (is_list_kind(p.kind)) {
            r->control = make_list_control(r, p);
            attach(r, r->control);
        } else {
            r->control = gtk_entry_new();
            attach(r, r->control);
            gtk_entry_set_text(GTK_ENTRY(r->control), narrow(p.title).c_str());
            if (p.style & style::edit_password)
                gtk_entry_set_visibility(GTK_ENTRY(r->control), FALSE);
            // Connected after the initial text is set, so creating an edit field sends no change
            // to the parent.
            g_signal_connect(r->control, "changed", G_CALLBACK(on_changed), nullptr);
        }
        if (!r->enabled) gtk_widget_set_sensitive(r->outer(), FALSE);
        gtk_fixed_put(GTK_FIXED(parent->view), r->outer(), p.rect.left, p.rect.top);
    }
    if (p.style & style::visible) show_window(r->handle, true);
    return r->handle;
}

void destroy_window(Window window) {
    WindowRec* rec = find(window);
    if (!rec || rec->dying) return;
    std::vector<Window> all;
    collect(window, all);
    // Marked before the first message goes out: a handler that calls destroy_window() on one of
    // these again returns at once, and is_window() already says no.
    for (Window w : all)
        if (WindowRec* r = find(w)) r->dying = true;
    // The window hears of its end first, then its children and owned windows.
    for (Window w : all)
        if (WindowRec* r = find(w)) {
            Handler* h = r->handler;
            if (h) h->handle(w, {msg::destroy});
            // Makes msg::destroy the last message the handler gets from this window. The record is
            // still there after the call because it is not erased until further down.
            r->handler = nullptr;
        }
    // Timers die with their windows.
    for (Window w : all) {
        for (uintptr_t id : gtk::timers_of(w)) kill_timer(w, id);
    }
    std::vector<GtkWidget*> widgets;
    for (Window w : all)
        if (WindowRec* r = find(w)) {
            // Children go with their top-level or parent widget; only the
            // outermost widgets are destroyed explicitly.
            WindowRec* p = find(r->parent);
            // An owned top-level window is a GTK tree of its own and does not go with its owner's
            // widgets, so it needs its own destroy.
            bool inside_destroyed = !r->top && p && p->dying;
            if (!inside_destroyed) widgets.push_back(r->outer());
        }
    // The extra reference keeps these pointers valid while the other widgets in the list are
    // destroyed.
    for (GtkWidget* w : widgets) g_object_ref(w);
    // Erased before the widgets go, so signals sent during their destruction find no record and
    // reach no handler.
    for (Window w : all) table().erase((uintptr_t)w);
    for (GtkWidget* w : widgets) {
        gtk_widget_destroy(w);
        g_object_unref(w);
    }
}

// A dying window takes no new handler; the call then clears the one it has.
void set_handler(Window window, Handler* handler) {
    if (WindowRec* r = find(window); r && !r->dying)
        r->handler = handler;
    else if (r)
        r->handler = nullptr;
}

bool is_window(Window window) {
    WindowRec* r = find(window);
    return r && !r->dying;
}

// For a top-level window this is the owner, not a window it sits in.
Window parent_of(Window window) {
    WindowRec* r = find(window);
    return r ? r->parent : Window::none;
}

intptr_t default_handling(Window window, const Message& m) {
    if (m.id == msg::close) destroy_window(window);
    return 0;
}

void move_window(Window window, Rect rect, bool repaint) {
    WindowRec* r = find(window);
    if (!r || r->dying) return;
    bool resized = rect.width() != r->rect.width() || rect.height() != r->rect.height();
    // Stored before GTK is asked to resize, so the later allocation finds the sizes equal and does
    // not send the size message a second time.
    r->rect = rect;
    if (r->top) {
        gtk_window_move(GTK_WINDOW(r->frame), rect.left, rect.top);
        gtk_window_resize(GTK_WINDOW(r->frame), std::max(1, rect.width()),
                          std::max(1, rect.height() + menu_height(r)));
    }
    queue_place(r);
    // Like the window system the toolkit was designed for, the size message
    // arrives before the move returns, so a layout can rely on it.
    if (resized) deliver(r, {msg::size, 0, pack(rect.width(), rect.height())});
    // Passed by handle, because the size handler may have destroyed the window and `r` with it.
    if (repaint) invalidate(window);
}

Rect client_rect(Window window) {
    WindowRec* r = find(window);
    if (!r) return {};
    return {0, 0, r->rect.width(), r->rect.height()};
}

Rect window_rect(Window window) {
    WindowRec* r = find(window);
    if (!r) return {};
    // A realized top-level window is measured with its decorations. In the other cases the result
    // is the client area at its place on the screen.
    if (r->top && gtk_widget_get_realized(r->frame)) {
        GdkRectangle f;
        gdk_window_get_frame_extents(gtk_widget_get_window(r->frame), &f);
        return {f.x, f.y, f.x + f.width, f.y + f.height};
    }
    Point o = origin(r);
    return {o.x, o.y, o.x + r->rect.width(), o.y + r->rect.height()};
}

// Adds the origin of the client area, and screen_to_client() subtracts it. For an unknown window
// both return the point as it came.
Point client_to_screen(Window window, Point p) {
    WindowRec* r = find(window);
    if (!r) return p;
    Point o = origin(r);
    return {o.x + p.x, o.y + p.y};
}

Point screen_to_client(Window window, Point p) {
    WindowRec* r = find(window);
    if (!r) return p;
    Point o = origin(r);
    return {p.x - o.x, p.y - o.y};
}

void set_text(Window window, std::u16string_view text) {
    WindowRec* r = find(window);
    if (!r || r->dying) return;
    // The title is kept for every kind, so get_text() can answer from it; for kinds not handled
    // below nothing else changes.
    r->title = text;
    std::string t = narrow(text);
    if (r->top)
        gtk_window_set_title(GTK_WINDOW(r->frame), t.c_str());
    else if (r->kind == Kind::button)
        gtk_button_set_label(GTK_BUTTON(r->control), t.c_str());
    else if (r->kind == Kind::edit)
        gtk_entry_set_text(GTK_ENTRY(r->control), t.c_str());
}

std::u16string get_text(Window window) {
    WindowRec* r = find(window);
    if (!r) return {};
    // An edit field's text is read from the widget, which holds what was typed; the other kinds
    // answer from the record.
    if (r->kind == Kind::edit) return widen(gtk_entry_get_text(GTK_ENTRY(r->control)));
    return r->title;
}

void show_window(Window window, bool show) {
    WindowRec* r = find(window);
    if (!r || r->dying) return;
    r->visible = show;
    if (!show) {
        gtk_widget_hide(r->outer());
        return;
    }
    if (r->top) {
        // An owner disabled for this window's modal run: the window system
        // keeps input away from every other window while it shows.
        WindowRec* owner = find(r->parent);
        // Decided anew at each show, so the owner has to be disabled before this window is shown,
        // or it will not be modal.
        gtk_window_set_modal(GTK_WINDOW(r->frame), owner && !owner->enabled);
        gtk_widget_show(r->frame);
    } else {
        gtk_widget_show(r->outer());
        queue_place(r);
    }
}

bool is_visible(Window window) {
    // A hidden window anywhere up to the top-level one makes the result false; the owner of a
    // top-level window does not count.
    for (WindowRec* r = find(window); r; r = r->top ? nullptr : find(r->parent))
        if (!r->visible) return false;
    // The loop also ends without a finding for an unknown handle, which must not count as visible.
    return find(window) != nullptr;
}

void enable_window(Window window, bool enable) {
    WindowRec* r = find(window);
    if (!r || r->dying) return;
    r->enabled = enable;
    // System controls grey themselves; toolkit windows draw their own
    // disabled look and simply stop taking input.
    if (r->control) gtk_widget_set_sensitive(r->control, enable);
}

bool is_enabled(Window window) {
    WindowRec* r = find(window);
    // The window's own flag alone: a control in a disabled panel still reports true, although
    // input_blocked() keeps mouse input from it.
    return r && r->enabled;
}

void invalidate(Window window) {
    WindowRec* r = find(window);
    if (r && !r->dying) gtk_widget_queue_draw(r->outer());
}

// Paints just what is already marked as invalid, before this returns, so msg::paint may arrive
// inside the call. A widget not yet realized has no GdkWindow and is skipped.
void update_window(Window window) {
    WindowRec* r = find(window);
    if (!r || r->dying) return;
    GtkWidget* o = r->outer();
    // Painting now, before the next frame, is what the toolkit asks for here.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (GdkWindow* w = gtk_widget_get_window(o)) gdk_window_process_updates(w, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void set_foreground(Window window) {
    WindowRec* r = find(window);
    if (!r || r->dying) return;
    if (GtkWindow* f = frame_of(window)) gtk_window_present(f);
}

Window find_window(std::u16string_view title) {
    // The title must match exactly. The map is ordered by handle and handles only rise, so the
    // oldest of several matches is returned.
    for (auto& [h, r] : table())
        if (r->top && !r->dying && r->kind == Kind::toolkit && r->title == title) return r->handle;
    return Window::none;
}

Point cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return {};
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    return {x, y};
}

void set_cursor(Window window, Cursor cursor) {
    WindowRec* r = find(window);
    // System controls have no view and keep GTK's own cursor. The comparison makes repeated calls
    // with the same cursor cheap.
    if (!r || r->dying || !r->view || r->cursor == cursor) return;
    r->cursor = cursor;
    if (GdkWindow* w = gtk_widget_get_window(r->view)) gdk_window_set_cursor(w, cursor_for(cursor));
}

bool set_default_icon(const std::string& host_path) {
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(host_path.c_str(), nullptr);
    if (!pb) return false;
    gtk_window_set_default_icon(pb);
    // GTK holds its own reference to the default icon, so this one can go.
    g_object_unref(pb);
    return true;
}

// Calls the handler directly and returns its result, without queueing. A 0 can also mean that the
// window is gone or has no handler.
intptr_t send_message(Window window, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    WindowRec* r = find(window);
    if (!r || r->dying) return 0;
    return deliver(r, {id, wparam, lparam});
}

}  // namespace plat::ui
