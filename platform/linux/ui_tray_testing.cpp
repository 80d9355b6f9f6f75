// Stand-ins for the desktop's services on the session bus: a
// StatusNotifierWatcher that is also its own host, and a notification
// server. Each has a connection of its own, so what they see has really
// crossed the bus.
#include "platform/ui_tray_testing.h"

#include <map>

#include "platform/linux/ui_internal.h"

namespace plat::ui::testing {
namespace {

GDBusConnection* connect() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address) {
        g_error_free(err);
        return nullptr;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
    g_free(address);
    if (err) g_error_free(err);
    // With exit-on-close set, GLib would end the whole process when the far side closes the
    // connection, for instance when the bus daemon stops.
    if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// Owns a name on the connection, waiting for the answer: 1 owned, -1 not.
struct Owner {
    // 0 means that no name is requested. GLib's owner ids are nonzero, so release() can test for
    // it.
    guint id = 0;
    int state = 0;
    // Both callbacks come from the main loop, which wait_for() turns, so the answer arrives within
    // this call. They hold `this`, so the Owner must keep its address until release(). The second
    // callback also runs when another connection already holds the name; that and a time-out with
    // state still 0 both return false.
    bool own(GDBusConnection* bus, const char* name) {
        // After an earlier success state is still 1, and a second own() would return at once
        // without waiting for the new answer.
        state = 0;
        id = g_bus_own_name_on_connection(
            bus, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<Owner*>(self)->state = 1;
            },
            [](GDBusConnection*, const gchar*, gpointer self) {
                static_cast<Owner*>(self)->state = -1;
            },
            this, nullptr);
        return wait_for([this] { return state != 0; }) && state == 1;
    }
    // Clearing the id makes a second call harmless, as when stop() is followed by the destructor.
    void release() {
        if (id) g_bus_unown_name(id);
        id = 0;
    }
};

// A method call that iterates the loop until its answer: the callee may be
// served by this very loop.
GVariant* call(GDBusConnection* bus, const std::string& dest, const char* path, const char* iface,
               const char* method, GVariant* params) {
    struct Answer {
        bool done = false;
        GVariant* reply = nullptr;
    } answer;
    // No reply type is given, so GLib accepts an answer of whatever signature and the caller must
    // unpack what it expects. A floating `params` is consumed by the call.
    g_dbus_connection_call(
        bus, dest.c_str(), path, iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            GError* err = nullptr;
            // On an error the result is null, so null stands for a failed call and even an empty
            // answer is a non-null tuple. The caller must unref a non-null reply.
            a->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
            if (err) g_error_free(err);
            a->done = true;
        },
        &answer);
    // The answer must come for `answer` to be left: a call always ends, at
    // worst with the bus's own time-out.
    while (!answer.done) g_main_context_iteration(nullptr, TRUE);
    return answer.reply;
}

// Returns the bare property value with a reference the caller must drop, or null when the item
// gave no answer or an error.
GVariant* item_property(GDBusConnection* bus, const std::string& item, const char* name) {
    GVariant* reply = call(bus, item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    // Get wraps its result as a variant inside a tuple. "v" yields a new reference to the inner
    // value, which therefore outlives the reply released next.
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
}

// GDBus checks incoming calls against this description before it runs a handler: unknown methods
// and wrong argument types are refused. The handlers can thus unpack their parameters without
// testing the types again.
const char* const watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

// begin() exports the watcher object, subscribes to item signals and then takes the name. From
// there on the static callbacks fill the three containers from the main loop, and the queries read
// them. A test therefore has to turn the loop, for example with wait_for(), before it can see a
// registration or a signal.
class Host final : public TrayHost {
  public:
    explicit Host(GDBusConnection* bus) : bus_(bus) {}
    // The name goes first so that callers stop being directed here. The object and the
    // subscription follow, because their callbacks hold a raw pointer to this Host, and the
    // connection they belong to is closed after them.
    ~Host() override {
        owner_.release();
        if (object_) g_dbus_connection_unregister_object(bus_, object_);
        if (signals_) g_dbus_connection_signal_unsubscribe(bus_, signals_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        if (node_) g_dbus_node_info_unref(node_);
    }

    bool begin() {
        node_ = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        // The empty third slot is the property setter; the XML declares its properties read-only,
        // so none is needed.
        static const GDBusInterfaceVTable vtable = {on_method, on_get, nullptr, {}};
        object_ = g_dbus_connection_register_object(
            bus_, "/StatusNotifierWatcher", node_->interfaces[0], &vtable, this, nullptr, nullptr);
        // Sender and object path are left open, so signals of this interface are caught from
        // whichever connection emits them. on_signal() sorts them by sender.
        signals_ = g_dbus_connection_signal_subscribe(
            bus_, nullptr, "org.kde.StatusNotifierItem", nullptr, nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
        // The name comes last: an item waiting for a watcher may register the moment the name
        // appears, and the object has to be there by then.
        return object_ && restart();
    }

    // Gives up just the name. The object, the subscription and the recorded data stay, so
    // restart() has nothing to do but own the name again, and counts from before the stop carry
    // on.
    void stop() override {
        owner_.release();
        // Until the bus has let the name go, as the panel's end would.
        wait_for([this] { return !has_owner(); });
    }

    bool restart() override { return owner_.own(bus_, "org.kde.StatusNotifierWatcher"); }

    // In order of arrival. on_method() appends without looking for an earlier entry, so an item
    // that registers again after restart() is listed twice.
    std::vector<std::string> registrations() const override { return registered_; }

    // Bus signals carry the sender's unique name, not the name the item registered under, hence
    // the two look-ups. An item registered as "tray-a" from connection ":1.5" has its NewIcon
    // signals counted under ":1.5 NewIcon". Two items on one connection share their counts. An
    // unknown item gives 0.
    int signals(const std::string& item, const std::string& signal) const override {
        auto owner = owners_.find(item);
        if (owner == owners_.end()) return 0;
        auto n = counts_.find(owner->second + " " + signal);
        return n == counts_.end() ? 0 : n->second;
    }

    // Gives nullopt both when the item does not answer and when the property is of another type
    // than string.
    std::optional<std::string> text_property(const std::string& item, const char* name) override {
        GVariant* value = item_property(bus_, item, name);
        if (!value) return std::nullopt;
        std::optional<std::string> text;
        // g_variant_get_string() requires a string value. Its pointer belongs to `value`, so the
        // text is copied before the unref.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
            text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        return text;
    }

    // An item that answers with an empty array gives an empty list, while nullopt means that the
    // property could not be read.
    std::optional<std::vector<Pixmap>> pixmaps(const std::string& item) override {
        GVariant* value = item_property(bus_, item, "IconPixmap");
        if (!value) return std::nullopt;
        std::vector<Pixmap> list;
        GVariantIter it;
        g_variant_iter_init(&it, value);
        gint width, height;
        GVariant* bytes;
        // g_variant_iter_next() hands out a new reference to the byte array in each round and does
        // not release the one before, so the loop must unref it.
        while (g_variant_iter_next(&it, "(ii@ay)", &width, &height, &bytes)) {
            gsize n = 0;
            // The element size is 1, so n is a byte count. An empty array gives n = 0 and an empty
            // vector.
            auto* data = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
            list.push_back({width, height, std::vector<uint8_t>(data, data + n)});
            g_variant_unref(bytes);
        }
        g_variant_unref(value);
        return list;
    }

    std::optional<std::string> tooltip(const std::string& item) override {
        GVariant* value = item_property(bus_, item, "ToolTip");
        if (!value) return std::nullopt;
        const gchar* title = nullptr;
        // The property is a structure of icon name, pictures, title and text; the nulls skip
        // everything but the title. "&s" borrows the string from `value`, which is why it is
        // copied before the unref.
        g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
        std::string text = title;
        g_variant_unref(value);
        return text;
    }

    // Delivers a click the way a panel would, with the position as two 32-bit integers, so
    // `method` must be one that takes "(ii)". True means that the item answered without an error;
    // what it answered is dropped.
    bool call(const std::string& item, const char* method, int x, int y) override {
        GVariant* reply =
            testing::call(bus_, item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                          g_variant_new("(ii)", x, y));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

  private:
    bool has_owner() {
        // Asks the bus daemon, whose view counts for other clients, rather than the state in
        // owner_. stop() polls this through wait_for(), so the loop is turned at two levels. A
        // failed call reads as not owned.
        GVariant* reply = testing::call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "NameHasOwner",
                                        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"));
        // "b" writes a gboolean, which is as wide as an int; a C++ bool would be overrun.
        gboolean owned = FALSE;
        if (reply) {
            g_variant_get(reply, "(b)", &owned);
            g_variant_unref(reply);
        }
        return owned;
    }

    static void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                          gpointer data) {
        auto* self = static_cast<Host*>(data);
        // Keeps the name the item gave and the unique name of the connection it called from. A
        // later registration under the same name replaces the connection, and signals() then
        // counts for the new one.
        if (g_str_equal(method, "RegisterStatusNotifierItem")) {
            const gchar* service = nullptr;
            g_variant_get(params, "(&s)", &service);
            self->registered_.push_back(service);
            self->owners_[service] = sender;
        }
        // RegisterStatusNotifierHost comes straight here. A method call must be answered even when
        // nothing is returned, or the caller would wait for its time-out; null stands for the
        // empty tuple.
        g_dbus_method_invocation_return_value(call, nullptr);
    }

    // GDBus asks just for readable properties named in the XML, so after the two tests what
    // remains is RegisteredStatusNotifierItems. The returned floating value is taken over by
    // GDBus.
    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<Host*>(data);
        std::string_view p = property;
        if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (p == "ProtocolVersion") return g_variant_new_int32(0);
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        for (const std::string& n : self->registered_)
            g_variant_builder_add(&names, "s", n.c_str());
        return g_variant_builder_end(&names);
    }

    static void on_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                          const gchar* signal, GVariant*, gpointer data) {
        auto* self = static_cast<Host*>(data);
        // The key must be built exactly as signals() builds it. A missing entry starts at 0, so
        // the first signal makes it 1.
        ++self->counts_[std::string(sender) + " " + signal];
    }

    GDBusConnection* bus_;
    GDBusNodeInfo* node_ = nullptr;
    // 0 means not registered; the destructor relies on this when begin() stopped half-way.
    guint object_ = 0, signals_ = 0;
    Owner owner_;
    std::vector<std::string> registered_;
    std::map<std::string, std::string> owners_;  // registered name -> its connection
    std::map<std::string, int> counts_;          // "connection signal" -> how often
};

// The input arguments of Notify add up to "(susssasa{sv}i)", the signature that on_method()
// unpacks. A change here needs the same change there.
const char* const notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Works like Host with a single container: begin() exports the object and takes the name,
// on_method() records what clients send, and notices() hands it to the test. Nothing is shown on
// the screen.
class Notifications final : public NotificationServer {
  public:
    explicit Notifications(GDBusConnection* bus) : bus_(bus) {}
    ~Notifications() override {
        owner_.release();
        if (object_) g_dbus_connection_unregister_object(bus_, object_);
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        if (node_) g_dbus_node_info_unref(node_);
    }

    bool begin() {
        node_ = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
        object_ = g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                                    node_->interfaces[0], &vtable, this, nullptr,
                                                    nullptr);
        // As in Host::begin(), the object is exported before the name is taken, so a client that
        // sees the name can call at once. False also covers a name already held by another server.
        return object_ && owner_.own(bus_, "org.freedesktop.Notifications");
    }

    // Returns a copy, so a list already fetched does not grow while the loop runs on; ask again to
    // see later notices.
    std::vector<Notice> notices() const override { return notices_; }

  private:
    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* method, GVariant* params, GDBusMethodInvocation* call,
                          gpointer data) {
        auto* self = static_cast<Notifications*>(data);
        std::string_view m = method;
        if (m == "Notify") {
            const gchar *app, *icon, *title, *text;
            // The nulls skip the replaced id, the actions, the hints and the time-out. The "&s"
            // strings belong to `params`, which lives as long as the invocation.
            g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, nullptr, &icon, &title, &text,
                          nullptr, nullptr, nullptr);
            self->notices_.push_back({app, icon, title, text});
            // The id is the list's new length: the first notice gets 1, the second 2, and 0 does
            // not occur. A notice meant to replace an earlier one is still appended with an id of
            // its own.
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(u)", guint(self->notices_.size())));
        } else if (m == "GetCapabilities") {
            // "^as" reads a null-terminated array of strings, so the closing nullptr must stay.
            // Clients that ask learn that body text is supported and actions are not.
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(
                call, g_variant_new("(ssss)", "pellomar-test", "pellomar", "1", "1.2"));
        } else {
            // CloseNotification ends here with an empty answer: notices_ keeps the entry, and no
            // NotificationClosed signal is sent.
            g_dbus_method_invocation_return_value(call, nullptr);
        }
    }

    GDBusConnection* bus_;
    GDBusNodeInfo* node_ = nullptr;
    guint object_ = 0;
    Owner owner_;
    std::vector<Notice> notices_;
};

}  // namespace

// Must run before anything in the process connects to the session bus: g_test_dbus_up() puts the
// new daemon's address into the environment, where connect() and the code under test find it. The
// static makes later calls reuse the same daemon.
bool private_session_bus() {
    // GLib's test bus: a dbus-daemon of our own, ended with this process.
    static GTestDBus* bus = [] {
        // It takes DISPLAY away (against X11's bus autolaunch); the display
        // is what the tests run on.
        const char* display = g_getenv("DISPLAY");
        // A copy, because the pointer from g_getenv() need not survive the change to the
        // environment that follows.
        std::string kept = display ? display : "";
        GTestDBus* b = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(b);
        if (display) g_setenv("DISPLAY", kept.c_str(), TRUE);
        return b;
    }();
    return g_test_dbus_get_bus_address(bus) != nullptr;
}

// Turns the default main loop until `done` holds or the time is up. The condition is tested before
// the clock, so one that already holds succeeds even with ms = 0. `done` may itself turn the loop,
// as Host::has_owner() does.
bool wait_for(const std::function<bool()>& done, int ms) {
    // The monotonic clock counts microseconds: 500 ms become 500000.
    gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() >= end) return false;
        // A blocking iteration could sleep past the deadline when no event comes. Instead the loop
        // is polled, with a pause of a millisecond when there was nothing to do.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// The Host owns the connection from its construction, so when begin() fails the destructor closes
// it again. Null also results when the watcher's name is already taken on this bus.
std::unique_ptr<TrayHost> TrayHost::start() {
    GDBusConnection* bus = connect();
    if (!bus) return nullptr;
    auto host = std::make_unique<Host>(bus);
    if (!host->begin()) return nullptr;
    return host;
}

// Ownership passes as in TrayHost::start(): once constructed, the server closes the connection
// itself, also on the failing path.
std::unique_ptr<NotificationServer> NotificationServer::start() {
    GDBusConnection* bus = connect();
    if (!bus) return nullptr;
    auto server = std::make_unique<Notifications>(bus);
    if (!server->begin()) return nullptr;
    return server;
}

}  // namespace plat::ui::testing
