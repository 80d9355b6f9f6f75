// The desktop's notification area behind a t_trayIcon: every record
// delivered becomes the window system's tray icon, tip and notifications,
// and what the desktop asks of the icon reaches the record's window as the
// messages a tray icon's window is written for:
//   - the callback message, wparam the icon id, lparam the mouse message:
//     a left click is left_down then left_up, a right click right_down then
//     right_up (clickPoint() says where, for the popup menu);
//   - taskbarCreated when a host shows the icon again after it had been
//     lost (the panel restarted), to which the window answers with add.
// Icons are the client's numbers; setPicture says which picture each shows.
// UI thread.
#pragma once

#include <map>
#include <string>

#include "toolkit/error_chain.h"
#include "toolkit/tray_icon.h"

class t_trayArea : public t_trayIcon, private plat::ui::TrayHandler {
  public:
    // What Windows registers as "TaskbarCreated": a number of the range of
    // registered messages, which no window uses for anything else.
    static constexpr uint32_t taskbarCreated = 0xC0DE;

    // title: the program's name, in the desktop's lists of icons and as the
    // title of a balloon that has none.
    explicit t_trayArea(uint32_t callbackMessage, std::u16string title = u"沛洛备份");
    ~t_trayArea() override;

    // The icon number shows this file of the program's "image" folder
    // ("tray-idle.png"). A file that is missing shows no picture, as a
    // missing skin does; only a program that cannot find itself fails.
    t_result setPicture(t_errorChain& chain, t_icon icon, std::u16string_view fileName);

    // Where on the screen the last click was.
    plat::ui::Point clickPoint() const { return click_; }

  protected:
    bool deliver(uint32_t message, const t_record& record) override;

  private:
    void tray_activate(plat::ui::TrayIcon icon, plat::ui::Point screen) override;
    void tray_menu(plat::ui::TrayIcon icon, plat::ui::Point screen) override;
    void tray_host_appeared(plat::ui::TrayIcon icon) override;
    void click(plat::ui::Point screen, uint32_t down, uint32_t up);
    std::string pictureOf(t_icon icon) const;

    std::u16string title_;
    std::map<t_icon, std::string> pictures_;  // host paths
    plat::ui::TrayIcon shown_ = plat::ui::TrayIcon::none;
    plat::ui::Point click_;
};
