// The message loop on GLib's main context: posted messages, nested loops
// ended by post_quit, and timers.
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/linux/ui_internal.h"
#include "platform/ui_testing.h"

namespace plat::ui::gtk {
namespace {

// A posted message, or (window none, id 0) the quit of the innermost loop.
struct Posted {
    Window window;
    Message m;
    bool quit = false;
    int code = 0;
};
std::deque<Posted> posted;
guint posted_source = 0;

struct Loop {
    bool quit = false;
    int code = 0;
};
std::vector<Loop*> loops;

gboolean deliver_posted(gpointer) {
    posted_source = 0;
    // A posted message is the program's own work, as a person's input is: it
    // waits for the end of a busy run (resume_loop_after_busy).
    if (busy()) return G_SOURCE_REMOVE;
    // Only what was queued before this pass: a handler that posts again is
    // served on the next pass, after GTK's own events.
    size_t n = posted.size();
    while (n-- && !posted.empty()) {
        Posted p = posted.front();
        posted.pop_front();
        if (p.quit) {
            if (!loops.empty()) {
                loops.back()->quit = true;
                loops.back()->code = p.code;
            }
            // Nothing after a quit is delivered until the loop that took it
            // has returned to its caller.
            break;
        }
        if (WindowRec* r = find(p.window); r && !r->dying) deliver(r, p.m);
    }
    if (!posted.empty() && !posted_source)
        posted_source = g_idle_add_full(G_PRIORITY_DEFAULT, deliver_posted, nullptr, nullptr);
    return G_SOURCE_REMOVE;
}

void schedule() {
    if (!posted_source)
        posted_source = g_idle_add_full(G_PRIORITY_DEFAULT, deliver_posted, nullptr, nullptr);
    g_main_context_wakeup(nullptr);
}

struct TimerKey {
    uintptr_t window;
    uintptr_t id;
    auto operator<=>(const TimerKey&) const = default;
};
std::map<TimerKey, guint>& timers() {
    static std::map<TimerKey, guint> t;
    return t;
}
// Timers whose tick fell due during a busy run: one tick each afterwards.
std::set<TimerKey> due_while_busy;
guint due_source = 0;

void deliver_tick(const TimerKey& key) {
    if (!timers().count(key)) return;  // killed meanwhile
    if (WindowRec* r = find((Window)key.window); r && !r->dying)
        deliver(r, {msg::timer, key.id, 0});
}

gboolean deliver_due(gpointer) {
    due_source = 0;
    if (busy()) return G_SOURCE_REMOVE;  // the next busy run's end comes back
    std::set<TimerKey> due;
    due.swap(due_while_busy);
    for (const TimerKey& key : due) deliver_tick(key);
    return G_SOURCE_REMOVE;
}

gboolean on_timer(gpointer data) {
    // The key lives in the table's node; look it up by the source instead of
    // trusting the pointer after a handler may have killed the timer.
    guint source = g_source_get_id(g_main_current_source());
    for (auto& [k, s] : timers())
        if (s == source) {
            TimerKey key = k;
            if (busy())
                due_while_busy.insert(key);
            else
                deliver_tick(key);
            return G_SOURCE_CONTINUE;
        }
    (void)data;
    return G_SOURCE_REMOVE;
}

}  // namespace

void resume_loop_after_busy() {
    if (!posted.empty()) schedule();
    if (!due_while_busy.empty() && !due_source)
        due_source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, deliver_due, nullptr, nullptr);
}

std::vector<uintptr_t> timers_of(Window window) {
    std::vector<uintptr_t> ids;
    for (auto& [k, s] : timers())
        if (k.window == (uintptr_t)window) ids.push_back(k.id);
    return ids;
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

void post_message(Window window, uint32_t id, uintptr_t wparam, intptr_t lparam) {
    if (!find(window)) return;
    posted.push_back({window, {id, wparam, lparam}});
    schedule();
}

int run_loop() {
    Loop loop;
    loops.push_back(&loop);
    // A quit posted before this loop started belongs to it as well.
    if (!posted.empty()) schedule();
    while (!loop.quit) g_main_context_iteration(nullptr, TRUE);
    loops.pop_back();
    if (!posted.empty()) schedule();
    return loop.code;
}

void post_quit(int code) {
    posted.push_back({Window::none, {}, true, code});
    schedule();
}

void process_pending() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

bool set_timer(Window window, uintptr_t id, uint32_t interval_ms) {
    WindowRec* r = find(window);
    if (!r || r->dying) return false;
    kill_timer(window, id);
    guint s = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, std::max<uint32_t>(interval_ms, 1),
                                 on_timer, nullptr, nullptr);
    timers()[{(uintptr_t)window, id}] = s;
    return true;
}

void kill_timer(Window window, uintptr_t id) {
    auto it = timers().find({(uintptr_t)window, id});
    if (it == timers().end()) return;
    g_source_remove(it->second);
    timers().erase(it);
}

namespace testing {

void pump(int ms) {
    process_pending();
    if (ms <= 0) return;
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (g_get_monotonic_time() < end) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
}

}  // namespace testing
}  // namespace plat::ui
