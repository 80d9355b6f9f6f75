// One program per desktop session through the desktop's own mechanism: a
// GtkApplication that owns its application id on the session bus. The first
// process owns the name; a later one finds it taken, becomes "remote" and can
// send it "Activate". The application's own loop is never run: GLib
// dispatches the bus's calls on the main context our loop iterates anyway.
#include <cstdio>

#include "platform/linux/named_object_impl.h"
#include "platform/linux/ui_internal.h"

namespace plat::ui::gtk {
namespace {

GtkApplication* app = nullptr;
bool remote = false;
std::function<void()> on_activate_fn;

void on_activate(GApplication*, gpointer) {
    // Another start asking for the window is like a click on it: it waits
    // for a busy run to end.
    if (on_activate_fn) run_when_not_busy(on_activate_fn);
}

// An element of a bus name: letters, digits and "_" only, no digit first.
std::string bus_element(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "s";
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace
}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

std::string single_instance_id(std::string_view name) {
    // The session is part of the id, as it is of the engine's named objects:
    // a test's or the demo's client (PELLOMAR_SESSION) never meets the
    // user's own, though they share the bus.
    std::string id = "io.pellomar." + std::string(name) + "." + bus_element(detail::session_name());
    // Bus names are at most 255 characters long.
    if (id.size() > 255) id.resize(255);
    return id;
}

bool claim_single_instance(std::string_view name, std::function<void()> on_activate_fn_) {
    if (app) return !remote;
    std::string id = single_instance_id(name);
    if (!g_application_id_is_valid(id.c_str())) {
        std::fprintf(stderr, "warning: no application id for %s\n", id.c_str());
        return true;
    }
#if GLIB_CHECK_VERSION(2, 74, 0)
    constexpr GApplicationFlags flags = G_APPLICATION_DEFAULT_FLAGS;
#else
    constexpr GApplicationFlags flags = G_APPLICATION_FLAGS_NONE;
#endif
    app = gtk_application_new(id.c_str(), flags);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    GError* err = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &err)) {
        // The bus refused: nothing to be unique on, so this start runs.
        std::fprintf(stderr, "warning: %s not claimed on the session bus: %s\n", id.c_str(),
                     err ? err->message : "?");
        if (err) g_error_free(err);
        g_clear_object(&app);
        return true;
    }
    remote = g_application_get_is_remote(G_APPLICATION(app));
    if (remote) return false;
    // GLib registers without a session bus too, as an application that is
    // not unique.
    if (!g_application_get_dbus_connection(G_APPLICATION(app)))
        std::fprintf(stderr, "warning: no session bus: %s not claimed\n", id.c_str());
    on_activate_fn = std::move(on_activate_fn_);
    return true;
}

bool activate_first_instance() {
    if (!app || !remote) return false;
    g_application_activate(G_APPLICATION(app));
    // The call goes out on the bus connection's own thread: make sure it has
    // left before this process ends.
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app));
    if (!bus) return false;
    return g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace plat::ui
