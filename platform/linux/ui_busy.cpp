// Busy runs: a blocking piece of work (an exchange with the engine) on a
// thread of its own while the UI thread goes on iterating GLib's main
// context, so that windows keep painting and answering the window system.
//
// Everything that would run a program's handler for something a person did
// is held meanwhile: GDK's input events are taken out by our event handler
// and put back into GDK's queue afterwards, in their order and before what
// arrived later, so a double click is still seen as one; posted messages,
// timer ticks, tray clicks and activations from other processes wait in the
// loop's own queues. The program thus never sees a click in the middle of
// an operation, and nothing it does is lost.
#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <utility>

#include "platform/linux/ui_internal.h"

namespace plat::ui::gtk {
namespace {

// The busy cursor appears only once the work has taken this long: most
// exchanges (the status poll every second) are over in a millisecond, and a
// cursor flickering at each would be worse than none.
constexpr guint kCursorDelayMs = 250;

bool busy_now = false;
std::atomic<int> held_total{0};
std::deque<GdkEvent*> held_events;
std::deque<std::function<void()>> held_calls;
bool handler_installed = false;

bool is_input(GdkEventType type) {
    switch (type) {
        case GDK_MOTION_NOTIFY:
        case GDK_BUTTON_PRESS:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
        case GDK_BUTTON_RELEASE:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_ENTER_NOTIFY:
        case GDK_LEAVE_NOTIFY:
        case GDK_SCROLL:
        case GDK_DELETE:  // the close box
        case GDK_PROXIMITY_IN:
        case GDK_PROXIMITY_OUT:
        case GDK_DRAG_ENTER:
        case GDK_DRAG_LEAVE:
        case GDK_DRAG_MOTION:
        case GDK_DROP_START:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_TOUCHPAD_SWIPE:
        case GDK_TOUCHPAD_PINCH:
        case GDK_PAD_BUTTON_PRESS:
        case GDK_PAD_BUTTON_RELEASE:
        case GDK_PAD_RING:
        case GDK_PAD_STRIP:
        case GDK_PAD_GROUP_MODE:
            return true;
        default:
            return false;
    }
}

void on_event(GdkEvent* e, gpointer) {
    if (busy_now && is_input(e->type)) {
        held_events.push_back(gdk_event_copy(e));
        ++held_total;
        return;
    }
    gtk_main_do_event(e);
}

// ------------------------------------------------------------ the cursor

struct SavedCursor {
    GdkWindow* window;
    GdkCursor* cursor;  // null: the parent's
};
std::vector<SavedCursor> saved;
std::atomic<bool> cursor_shown{false};

void set_busy_cursor(GdkWindow* w) {
    GdkCursor* old = gdk_window_get_cursor(w);
    saved.push_back({GDK_WINDOW(g_object_ref(w)), old ? GDK_CURSOR(g_object_ref(old)) : nullptr});
    gdk_window_set_cursor(w, busy_cursor());
    // Every GDK window inside sets its own cursor or none; those with their
    // own (an edit's text, a link's hand) would hide the busy one.
    GList* kids = gdk_window_get_children(w);
    for (GList* k = kids; k; k = k->next) set_busy_cursor(GDK_WINDOW(k->data));
    g_list_free(kids);
}

gboolean show_busy_cursor(gpointer source) {
    *static_cast<guint*>(source) = 0;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
        GtkWidget* w = GTK_WIDGET(t->data);
        if (gtk_widget_get_realized(w) && gtk_widget_get_visible(w))
            set_busy_cursor(gtk_widget_get_window(w));
    }
    g_list_free(tops);
    gdk_display_flush(gdk_display_get_default());
    cursor_shown = true;
    return G_SOURCE_REMOVE;
}

void restore_cursors() {
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (!gdk_window_is_destroyed(it->window)) gdk_window_set_cursor(it->window, it->cursor);
        g_object_unref(it->window);
        if (it->cursor) g_object_unref(it->cursor);
    }
    saved.clear();
    cursor_shown = false;
}

// ------------------------------------------------------------ the end

// Held input goes back into GDK's queue ahead of whatever came in after it:
// take out what is queued now, then put everything back in order.
void release_held() {
    std::deque<GdkEvent*> events;
    events.swap(held_events);
    if (!events.empty()) {
        while (GdkEvent* later = gdk_event_get()) events.push_back(later);
        for (GdkEvent* e : events) {
            gdk_event_put(e);
            gdk_event_free(e);
        }
    }
    std::deque<std::function<void()>> calls;
    calls.swap(held_calls);
    for (auto& call : calls)
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) {
                std::unique_ptr<std::function<void()>> fn(
                    static_cast<std::function<void()>*>(data));
                run_when_not_busy(std::move(*fn));
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(call)), nullptr);
    resume_loop_after_busy();
}

}  // namespace

bool busy() {
    return busy_now;
}

void run_when_not_busy(std::function<void()> fn) {
    if (busy_now)
        held_calls.push_back(std::move(fn));
    else
        fn();
}

int held_input_count() {
    return held_total;
}

GdkCursor* busy_cursor() {
    static GdkCursor* c = gdk_cursor_new_from_name(gdk_display_get_default(), "wait");
    return c;
}

bool busy_cursor_shown() {
    return cursor_shown;
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

namespace {

// The busy state around work that begin hands to another thread: begin gets
// the call that thread makes once the work has ended, and the UI thread
// iterates the loop until then.
void wait_busy(const std::function<void(std::function<void()> finished)>& begin) {
    if (!handler_installed) {
        gdk_event_handler_set(on_event, nullptr, nullptr);
        handler_installed = true;
    }
    busy_now = true;
    // Shared with the call handed out: the other thread may still be inside
    // it when this returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    begin([done] {
        *done = true;
        g_main_context_wakeup(nullptr);
    });
    guint cursor_source = 0;
    cursor_source = g_timeout_add_full(G_PRIORITY_HIGH, kCursorDelayMs, show_busy_cursor,
                                       &cursor_source, nullptr);
    while (!*done) g_main_context_iteration(nullptr, TRUE);
    if (cursor_source) g_source_remove(cursor_source);
    restore_cursors();
    busy_now = false;
    release_held();
}

}  // namespace

void run_while_busy(const std::function<void()>& work) {
    if (busy_now || !gdk_display_get_default()) {
        work();
        return;
    }
    std::thread worker;
    wait_busy([&](std::function<void()> finished) {
        worker = std::thread([&work, finished = std::move(finished)] {
            work();
            finished();
        });
    });
    worker.join();
}

void run_while_busy(const std::function<void()>& work,
                    const std::function<void(std::function<void()> job)>& post) {
    if (busy_now || !gdk_display_get_default()) {
        work();
        return;
    }
    wait_busy([&](std::function<void()> finished) {
        post([&work, finished = std::move(finished)] {
            work();
            finished();
        });
    });
}

}  // namespace plat::ui
