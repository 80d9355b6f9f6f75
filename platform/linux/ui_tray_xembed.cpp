// The XEmbed status icon: where no watcher runs on the session bus, an icon
// docked into the X tray (the older protocol every tray of X desktops
// speaks). GTK docks it again by itself whenever a tray appears.
#include "platform/linux/ui_tray_internal.h"
#include "platform/ui_tray_testing.h"
#include "platform/unicode.h"

// GtkStatusIcon is GTK 3's XEmbed tray icon, deprecated for lack of a
// successor rather than replaced; it is exactly the protocol meant here.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace plat::ui::gtk::tray {
namespace {

// The pointer's place in screen coordinates. It is read from the device because the "activate"
// signal carries no position; a default display must exist.
Point pointer() {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    Point p;
    gdk_device_get_position(device, nullptr, &p.x, &p.y);
    return p;
}

// The signal handlers carry the entry's handle instead of a pointer to this object, and pass it on
// to request() and shown().
class Docked final : public StatusIcon {
  public:
    explicit Docked(const TrayEntry& icon) : handle_(icon.handle), widget_(gtk_status_icon_new()) {
        // A GtkStatusIcon is visible from its creation, so it is hidden until show() asks for it.
        // The signals are connected last, so this change is not reported through shown().
        gtk_status_icon_set_visible(widget_, FALSE);
        gtk_status_icon_set_title(widget_, icon.title.c_str());
        picture_changed(icon);
        tip_changed(icon);
        gpointer data = GSIZE_TO_POINTER(handle_);
        g_signal_connect(widget_, "activate", G_CALLBACK(on_activate), data);
        g_signal_connect(widget_, "popup-menu", G_CALLBACK(on_popup), data);
        g_signal_connect(widget_, "notify::embedded", G_CALLBACK(on_embedded), data);
        g_signal_connect(widget_, "notify::visible", G_CALLBACK(on_embedded), data);
    }

    ~Docked() override {
        // The four handlers were connected with the handle as their data, so one call removes
        // them. This comes before the unref, so the icon's end triggers none of them.
        g_signal_handlers_disconnect_by_data(widget_, GSIZE_TO_POINTER(handle_));
        g_object_unref(widget_);
    }

    void show(bool visible) override { gtk_status_icon_set_visible(widget_, visible); }

    void picture_changed(const TrayEntry& icon) override {
        gtk_status_icon_set_from_pixbuf(widget_, icon.picture);
    }

    void tip_changed(const TrayEntry& icon) override {
        // A null text removes the tooltip, which is what an empty tip stands for.
        gtk_status_icon_set_tooltip_text(widget_, icon.tip.empty() ? nullptr : icon.tip.c_str());
    }

    GtkStatusIcon* widget() const { return widget_; }

  private:
    static void on_activate(GtkStatusIcon*, gpointer data) {
        request(TrayIcon(GPOINTER_TO_SIZE(data)), Event::activate, pointer());
    }
    // The signal's button and time are dropped: the request needs just the place, and that comes
    // from the pointer.
    static void on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
        request(TrayIcon(GPOINTER_TO_SIZE(data)), Event::menu, pointer());
    }
    // Serves both property notifications, since either half of the condition can change alone. A
    // visible icon with no tray to sit in reports false, and reports true once a tray embeds it.
    static void on_embedded(GtkStatusIcon* widget, gpointer /*property*/, gpointer data) {
        shown(TrayIcon(GPOINTER_TO_SIZE(data)), Way::status_icon,
              gtk_status_icon_get_visible(widget) && gtk_status_icon_is_embedded(widget));
    }

    TrayIcon handle_;
    GtkStatusIcon* widget_;
};

GtkStatusIcon* widget_of(TrayIcon handle) {
    // The cast holds because StatusIcon::create() below makes nothing but Docked objects. Null
    // means an unknown handle or an entry that has no status icon.
    TrayEntry* icon = find(handle);
    return icon && icon->status ? static_cast<Docked*>(icon->status.get())->widget() : nullptr;
}

}  // namespace

std::unique_ptr<StatusIcon> StatusIcon::create(const TrayEntry& icon) {
    return std::make_unique<Docked>(icon);
}

}  // namespace plat::ui::gtk::tray

namespace plat::ui::testing {

std::optional<StatusIconState> status_icon(TrayIcon icon) {
    GtkStatusIcon* widget = gtk::tray::widget_of(icon);
    if (!widget) return std::nullopt;
    StatusIconState state;
    state.visible = gtk_status_icon_get_visible(widget);
    // GTK returns a newly allocated string or null, and g_free() accepts both.
    gchar* tip = gtk_status_icon_get_tooltip_text(widget);
    if (tip) state.tip = widen(tip);
    g_free(tip);
    // The pixbuf is borrowed from the icon and must not be released here. Without one, width and
    // height keep their defaults.
    if (GdkPixbuf* picture = gtk_status_icon_get_pixbuf(widget)) {
        state.width = gdk_pixbuf_get_width(picture);
        state.height = gdk_pixbuf_get_height(picture);
    }
    return state;
}

// Emits the signal on the widget itself, so the handlers run before this returns and no tray is
// needed. The position they report is still that of the real pointer.
bool click_status_icon(TrayIcon icon, bool right) {
    GtkStatusIcon* widget = gtk::tray::widget_of(icon);
    if (!widget) return false;
    // The arguments travel as varargs, so their types must match the signal's two guint
    // parameters: button 3 and the time.
    if (right)
        g_signal_emit_by_name(widget, "popup-menu", 3u, guint(GDK_CURRENT_TIME));
    else
        g_signal_emit_by_name(widget, "activate");
    return true;
}

}  // namespace plat::ui::testing

G_GNUC_END_IGNORE_DEPRECATIONS
