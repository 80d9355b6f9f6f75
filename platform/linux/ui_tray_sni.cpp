// A tray icon as a StatusNotifierItem: the object /StatusNotifierItem under a
// name of its own ("org.kde.StatusNotifierItem-PID-N") on a connection of its
// own, registered with org.kde.StatusNotifierWatcher whenever that name has
// an owner. Hosts (the panels) learn of items from the watcher and read
// the picture, the tip and the title from the item's properties; New* signals
// tell them to read again. Every call to the bus is asynchronous: a host may
// live in this very process (tests) or hang, and the window must not wait.
#include <unistd.h>

#include <vector>

#include "platform/linux/ui_tray_internal.h"

namespace plat::ui::gtk::tray {
namespace {

const char* const item_path = "/StatusNotifierItem";
const char* const item_iface = "org.kde.StatusNotifierItem";
const char* const watcher_name = "org.kde.StatusNotifierWatcher";
const char* const watcher_path = "/StatusNotifierWatcher";

const char* const item_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* item_info() {
    // Parsed once and kept for the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(item_xml, nullptr);
    return node ? node->interfaces[0] : nullptr;
}

// Pictures go over the bus as ARGB32 in network byte order, not
// premultiplied; GdkPixbuf keeps RGB(A) bytes.
GVariant* pixmaps(GdkPixbuf* picture) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (picture && gdk_pixbuf_get_bits_per_sample(picture) == 8 &&
        gdk_pixbuf_get_colorspace(picture) == GDK_COLORSPACE_RGB) {
        int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
        int stride = gdk_pixbuf_get_rowstride(picture),
            channels = gdk_pixbuf_get_n_channels(picture);
        bool alpha = gdk_pixbuf_get_has_alpha(picture);
        const guint8* pixels = gdk_pixbuf_read_pixels(picture);
        std::vector<guint8> argb(size_t(width) * height * 4);
        guint8* out = argb.data();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const guint8* p = pixels + size_t(y) * stride + size_t(x) * channels;
                *out++ = alpha ? p[3] : 0xFF;
                *out++ = p[0];
                *out++ = p[1];
                *out++ = p[2];
            }
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", width, height, bytes);
    }
    return g_variant_builder_end(&list);
}

GVariant* no_pixmaps() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

class Item;
Item* item_of(TrayIcon handle);

// What an asynchronous call needs when its answer comes: the icon (which
// may be gone by then) and the registration it belongs to.
struct CallTag {
    TrayIcon icon;
    unsigned round;
};

class Item final : public BusItem {
  public:
    Item(TrayIcon icon, GDBusConnection* bus) : icon_(icon), bus_(bus) {}

    ~Item() override {
        g_cancellable_cancel(cancel_);
        if (host_signal_) g_dbus_connection_signal_unsubscribe(bus_, host_signal_);
        if (watch_) g_bus_unwatch_name(watch_);
        if (owner_) g_bus_unown_name(owner_);
        if (object_) g_dbus_connection_unregister_object(bus_, object_);
        // Closing the connection takes the name away at once: watchers drop
        // the item and hosts remove its icon.
        g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
        g_object_unref(bus_);
        g_object_unref(cancel_);
    }

    bool start() {
        static unsigned counter = 0;
        name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" +
                std::to_string(++counter);
        gpointer data = GSIZE_TO_POINTER(icon_);
        static const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};
        GError* err = nullptr;
        object_ = g_dbus_connection_register_object(bus_, item_path, item_info(), &vtable, data,
                                                    nullptr, &err);
        if (!object_) {
            g_error_free(err);
            return false;
        }
        owner_ = g_bus_own_name_on_connection(bus_, name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              on_named, nullptr, data, nullptr);
        watch_ = g_bus_watch_name_on_connection(bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher, on_no_watcher, data, nullptr);
        // A watcher that gains or loses its last host says so.
        host_signal_ = g_dbus_connection_signal_subscribe(
            bus_, watcher_name, watcher_name, nullptr, watcher_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, data, nullptr);
        return true;
    }

    void picture_changed() override { emit("NewIcon"); }
    void tip_changed() override { emit("NewToolTip"); }

  private:
    void emit(const char* signal) {
        g_dbus_connection_emit_signal(bus_, nullptr, item_path, item_iface, signal, nullptr,
                                      nullptr);
    }

    // Registers once the name is ours and a watcher runs; again with every
    // watcher that appears (a watcher keeps no list across its restart).
    void try_register() {
        if (!named_ || !watcher_ || registering_) return;
        registering_ = true;
        g_dbus_connection_call(bus_, watcher_name, watcher_path, watcher_name,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", name_.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_, on_registered,
                               new CallTag{icon_, round_});
    }

    // Whether a host shows what the watcher knows.
    void ask_for_host() {
        g_dbus_connection_call(
            bus_, watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel_, on_host_answer,
            new CallTag{icon_, round_});
    }

    static void on_named(GDBusConnection*, const gchar*, gpointer data) {
        if (Item* item = item_of(TrayIcon(GPOINTER_TO_SIZE(data)))) {
            item->named_ = true;
            item->try_register();
        }
    }

    static void on_watcher(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        if (Item* item = item_of(TrayIcon(GPOINTER_TO_SIZE(data)))) {
            item->watcher_ = true;
            item->try_register();
        }
    }

    static void on_no_watcher(GDBusConnection*, const gchar*, gpointer data) {
        TrayIcon icon = TrayIcon(GPOINTER_TO_SIZE(data));
        Item* item = item_of(icon);
        if (!item) return;
        item->watcher_ = false;
        item->registered_ = false;
        item->registering_ = false;
        ++item->round_;  // answers of the old watcher no longer count
        shown(icon, Way::bus, false);
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CallTag> tag(static_cast<CallTag*>(data));
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
        if (reply) g_variant_unref(reply);
        bool ok = !err;
        if (err) g_error_free(err);
        Item* item = item_of(tag->icon);
        if (!item || tag->round != item->round_) return;
        item->registering_ = false;
        item->registered_ = ok;
        // Taken as shown at once, as it is wherever the watcher lives in the
        // panel; the watcher's word on its hosts may still take it back.
        shown(tag->icon, Way::bus, ok);
        if (ok && (item = item_of(tag->icon))) item->ask_for_host();
    }

    static void on_host_answer(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<CallTag> tag(static_cast<CallTag*>(data));
        GError* err = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
        // A watcher that cannot say is taken to have a host: the usual
        // watchers live in the panel that shows the icons.
        bool host = true;
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
                host = g_variant_get_boolean(value);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        if (err) g_error_free(err);
        Item* item = item_of(tag->icon);
        if (!item || tag->round != item->round_ || !item->registered_) return;
        shown(tag->icon, Way::bus, host);
    }

    static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* signal, GVariant*, gpointer data) {
        Item* item = item_of(TrayIcon(GPOINTER_TO_SIZE(data)));
        if (!item || !item->registered_) return;
        if (g_str_equal(signal, "StatusNotifierHostRegistered") ||
            g_str_equal(signal, "StatusNotifierHostUnregistered"))
            item->ask_for_host();
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                          gpointer data) {
        TrayIcon icon = TrayIcon(GPOINTER_TO_SIZE(data));
        // The host has its answer before the program acts (a menu may run a
        // loop of its own for as long as it is open).
        g_dbus_method_invocation_return_value(call, nullptr);
        if (g_str_equal(method, "Scroll")) return;
        gint x = 0, y = 0;
        g_variant_get(params, "(ii)", &x, &y);
        // The middle button (SecondaryActivate) shows the window too: some
        // hosts send it where the left button is taken by their own menu.
        request(icon, g_str_equal(method, "ContextMenu") ? Event::menu : Event::activate, {x, y});
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError** error, gpointer data) {
        TrayEntry* icon = find(TrayIcon(GPOINTER_TO_SIZE(data)));
        if (!icon) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "gone");
            return nullptr;
        }
        std::string_view p = property;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "pellomar");
        if (p == "Title") return g_variant_new_string(icon->title.c_str());
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconPixmap") return pixmaps(icon->picture);
        if (p == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), icon->tip.c_str(), "");
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (p.ends_with("Pixmap")) return no_pixmaps();
        return g_variant_new_string("");  // the icon names: ours are pictures, not theme names
    }

    TrayIcon icon_;
    GDBusConnection* bus_;
    GCancellable* cancel_ = g_cancellable_new();
    std::string name_;
    guint object_ = 0, owner_ = 0, watch_ = 0, host_signal_ = 0;
    bool named_ = false, watcher_ = false, registering_ = false, registered_ = false;
    unsigned round_ = 0;
};

Item* item_of(TrayIcon handle) {
    TrayEntry* icon = find(handle);
    return icon ? static_cast<Item*>(icon->bus.get()) : nullptr;
}

}  // namespace

std::unique_ptr<BusItem> BusItem::create(TrayIcon icon) {
    if (!item_info()) return nullptr;
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    // Without a session bus there is nobody to register with; "autolaunch"
    // would start a bus of our own, which no panel listens to.
    if (!address || g_str_has_prefix(address, "autolaunch:")) {
        if (err) g_error_free(err);
        g_free(address);
        return nullptr;
    }
    // A connection of its own: the item's object path is fixed, so two icons
    // of one program cannot share one.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (!bus) {
        g_error_free(err);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    auto item = std::make_unique<Item>(icon, bus);
    if (!item->start()) return nullptr;
    return item;
}

}  // namespace plat::ui::gtk::tray
