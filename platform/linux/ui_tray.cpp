// Tray icons: the table of icons, the choice between the session bus and the
// XEmbed status icon, the handler's events, and notifications.
#include <map>

#include "platform/linux/ui_tray_internal.h"
#include "platform/notify.h"
#include "platform/unicode.h"

namespace plat::ui::gtk::tray {
namespace {

std::map<TrayIcon, std::unique_ptr<TrayEntry>>& icons() {
    static std::map<TrayIcon, std::unique_ptr<TrayEntry>> table;
    return table;
}
uintptr_t last_handle = 0;

GdkPixbuf* load(const std::string& path) {
    GError* err = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), &err);
    if (err) g_error_free(err);
    return picture;
}

// The status icon stands in exactly while no host on the bus shows the icon.
void choose_way(TrayEntry& icon) {
    bool stand_in = !icon.bus_shown;
    if (stand_in && !icon.status) icon.status = StatusIcon::create(icon);
    if (icon.status) icon.status->show(stand_in);
}

struct Pending {
    TrayIcon icon;
    Event event;
    Point screen;
};

gboolean run_request(gpointer data) {
    std::unique_ptr<Pending> p(static_cast<Pending*>(data));
    // A click on the icon is a person's input: during a busy run it waits.
    if (busy()) {
        run_when_not_busy([q = *p] { request(q.icon, q.event, q.screen); });
        return G_SOURCE_REMOVE;
    }
    TrayEntry* icon = find(p->icon);
    if (!icon || !icon->handler) return G_SOURCE_REMOVE;
    switch (p->event) {
        case Event::activate:
            icon->handler->tray_activate(p->icon, p->screen);
            break;
        case Event::menu:
            icon->handler->tray_menu(p->icon, p->screen);
            break;
        case Event::host_appeared:
            icon->handler->tray_host_appeared(p->icon);
            break;
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

TrayEntry::~TrayEntry() {
    // The ways go first: they may still look at the picture.
    bus.reset();
    status.reset();
    if (picture) g_object_unref(picture);
}

TrayEntry* find(TrayIcon icon) {
    auto it = icons().find(icon);
    return it == icons().end() ? nullptr : it->second.get();
}

void shown(TrayIcon handle, Way way, bool yes) {
    TrayEntry* icon = find(handle);
    if (!icon) return;
    bool before = icon->bus_shown || icon->status_shown;
    (way == Way::bus ? icon->bus_shown : icon->status_shown) = yes;
    if (way == Way::bus) choose_way(*icon);
    // Hiding the status icon may have reported itself meanwhile: look again.
    if (!(icon = find(handle))) return;
    bool now = icon->bus_shown || icon->status_shown;
    if (now && !before) {
        // Shown after having been lost: the program hears of it as Windows
        // programs hear of a restarted task bar. The first showing is not news.
        if (icon->ever_shown) request(handle, Event::host_appeared, {});
        icon->ever_shown = true;
    }
}

void request(TrayIcon icon, Event event, Point screen) {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_request, new Pending{icon, event, screen}, nullptr);
}

}  // namespace plat::ui::gtk::tray

namespace plat::ui {
using namespace gtk::tray;

TrayIcon add_tray_icon(const TrayParams& params) {
    if (!gdk_display_get_default()) return TrayIcon::none;
    auto icon = std::make_unique<TrayEntry>();
    icon->handle = static_cast<TrayIcon>(++last_handle);
    icon->title = narrow(params.title);
    icon->tip = narrow(params.tip);
    icon->handler = params.handler;
    if (!params.picture.empty()) icon->picture = load(params.picture);
    TrayEntry& added = *icons().emplace(icon->handle, std::move(icon)).first->second;
    added.bus = BusItem::create(added.handle);
    // Without a bus the status icon is the only way; with one, it waits for
    // word whether a watcher runs.
    if (!added.bus) choose_way(added);
    return added.handle;
}

void remove_tray_icon(TrayIcon icon) {
    auto it = icons().find(icon);
    if (it == icons().end()) return;
    // Out of the table first, so nothing reported while it goes finds it.
    std::unique_ptr<TrayEntry> gone = std::move(it->second);
    icons().erase(it);
}

bool set_tray_picture(TrayIcon handle, const std::string& picture) {
    TrayEntry* icon = find(handle);
    if (!icon) return false;
    GdkPixbuf* loaded = picture.empty() ? nullptr : load(picture);
    if (!picture.empty() && !loaded) return false;
    if (icon->picture) g_object_unref(icon->picture);
    icon->picture = loaded;
    if (icon->bus) icon->bus->picture_changed();
    if (icon->status) icon->status->picture_changed(*icon);
    return true;
}

void set_tray_tip(TrayIcon handle, std::u16string_view tip) {
    TrayEntry* icon = find(handle);
    if (!icon) return;
    std::string text = narrow(tip);
    if (text == icon->tip) return;
    icon->tip = std::move(text);
    if (icon->bus) icon->bus->tip_changed();
    if (icon->status) icon->status->tip_changed(*icon);
}

void show_notification(std::u16string_view title, std::u16string_view text, uint32_t icon) {
    MessageIcon kind = icon == mb::icon_error     ? MessageIcon::error
                       : icon == mb::icon_warning ? MessageIcon::warning
                                                  : MessageIcon::info;
    notify_desktop(title, text, kind);
}

}  // namespace plat::ui
