// Test support for tray icons: the XEmbed status icon that stands in where
// no watcher runs, and stand-ins for the desktop's services on the session
// bus (a StatusNotifierWatcher with its host, a notification server), so a
// test sees what a panel and a notification service would be told.
// The stand-ins are in pellomar_ui_testing. UI thread; every wait iterates the
// loop, so the program under test goes on meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace plat::ui::testing {

// The status icon of a tray icon, where one was made.
struct StatusIconState {
    bool visible = false;
    std::u16string tip;
    int width = 0, height = 0;  // its picture's
};
std::optional<StatusIconState> status_icon(TrayIcon icon);
// A click on the status icon as an XEmbed tray reports it (left or right).
bool click_status_icon(TrayIcon icon, bool right);

// Gives this process a session bus of its own for the rest of its life, so
// that tests running side by side do not meet each other's watchers and
// servers (the names are unique on a bus). Call before anything uses the
// bus; false when no bus could be started.
bool private_session_bus();

// Iterates the loop until `done` holds or `ms` milliseconds have passed;
// whether it holds.
bool wait_for(const std::function<bool()>& done, int ms = 10000);

// A panel of our own: it owns org.kde.StatusNotifierWatcher (with a host
// registered) on its own connection, records the items that register, and
// reads and calls them as a host does.
class TrayHost {
  public:
    // Null when the name cannot be had (no session bus).
    static std::unique_ptr<TrayHost> start();
    virtual ~TrayHost() = default;

    // Gives the watcher's name up (the panel went away) and takes it again.
    virtual void stop() = 0;
    virtual bool restart() = 0;

    // The names items registered with, in order, repeats included.
    virtual std::vector<std::string> registrations() const = 0;
    // How often the item under that name sent the signal ("NewIcon", ...).
    virtual int signals(const std::string& item, const std::string& signal) const = 0;

    struct Pixmap {
        int width = 0, height = 0;
        std::vector<uint8_t> argb;
    };
    virtual std::optional<std::string> text_property(const std::string& item, const char* name) = 0;
    virtual std::optional<std::vector<Pixmap>> pixmaps(const std::string& item) = 0;
    // The tooltip's title (the icon's tip).
    virtual std::optional<std::string> tooltip(const std::string& item) = 0;
    // Activate, SecondaryActivate or ContextMenu at (x, y); whether it was answered.
    virtual bool call(const std::string& item, const char* method, int x, int y) = 0;
};

// A notification service of our own (org.freedesktop.Notifications).
class NotificationServer {
  public:
    static std::unique_ptr<NotificationServer> start();
    virtual ~NotificationServer() = default;
    struct Notice {
        std::string app, icon, title, text;
    };
    virtual std::vector<Notice> notices() const = 0;
};

}  // namespace plat::ui::testing
