// What the tray's files share: the icon record, and the two ways an icon is
// shown (an item on the session bus, an XEmbed status icon), which report
// back through shown() and request(). Only platform/linux/ui_tray*.cpp
// include this.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/ui_internal.h"

namespace plat::ui::gtk::tray {

struct TrayEntry;

// A StatusNotifierItem on a connection of its own, registered with every
// watcher that appears.
class BusItem {
  public:
    // Null when there is no session bus to be on.
    static std::unique_ptr<BusItem> create(TrayIcon icon);
    virtual ~BusItem() = default;
    virtual void picture_changed() = 0;
    virtual void tip_changed() = 0;
};

// The XEmbed status icon that stands in while no host on the bus shows the
// icon. Hidden until shown.
class StatusIcon {
  public:
    static std::unique_ptr<StatusIcon> create(const TrayEntry& icon);
    virtual ~StatusIcon() = default;
    virtual void show(bool visible) = 0;
    virtual void picture_changed(const TrayEntry& icon) = 0;
    virtual void tip_changed(const TrayEntry& icon) = 0;
};

struct TrayEntry {
    TrayIcon handle = TrayIcon::none;
    std::string title;  // UTF-8, as the desktop takes texts
    std::string tip;
    GdkPixbuf* picture = nullptr;  // owned; null for none
    TrayHandler* handler = nullptr;
    std::unique_ptr<BusItem> bus;
    std::unique_ptr<StatusIcon> status;
    bool bus_shown = false;     // a bus host shows it
    bool status_shown = false;  // an XEmbed tray shows it
    bool ever_shown = false;
    ~TrayEntry();
};

TrayEntry* find(TrayIcon icon);

enum class Way { bus, status_icon };
// A host of that way now shows the icon, or no longer does.
void shown(TrayIcon icon, Way way, bool yes);

enum class Event { activate, menu, host_appeared };
// Runs the handler from the loop, once whoever asked has had its answer.
void request(TrayIcon icon, Event event, Point screen);

}  // namespace plat::ui::gtk::tray
