// t_trayArea on a desktop of our own: a watcher and host and a notification
// server on a private session bus, and a real window that gets the tray's
// messages and answers them as the client's main window does.
#include "toolkit/tray_area.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ui_testing.h"
#include "platform/ui_tray_testing.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

constexpr uint32_t callback = 0x8064;
constexpr t_trayIcon::t_icon idle = 108, noDevice = 109, busy = 138;

// The main window's part: records the tray's messages, shows the tray's
// menu at the click on a right click, and adds the icon again, with the
// no-device picture, when the panel comes back.
struct MainWindow : ui::Handler {
    t_trayArea* tray = nullptr;
    std::vector<std::pair<uintptr_t, intptr_t>> clicks;  // (icon id, mouse message)
    std::vector<std::u16string> menuShown;
    int command = 0;
    int taskbarCreated = 0;
    intptr_t handle(ui::Window w, const ui::Message& m) override {
        if (m.id == callback) clicks.push_back({m.wparam, m.lparam});
        if (m.id == callback && m.lparam == ui::msg::right_down) {
            ui::Menu menu;
            menu.items.push_back({u"停止沛洛备份", 19});
            ui::popup_menu(w, menu, tray->clickPoint(), ui::align_right | ui::align_bottom);
        }
        // The person's choice, while the menu runs its loop.
        if (m.id == ui::msg::timer && !uit::open_menu_texts().empty()) {
            menuShown = uit::open_menu_texts();
            uit::choose_menu_item(19);
        }
        if (m.id == ui::msg::command) command = int(m.wparam & 0xFFFF);
        if (m.id == t_trayArea::taskbarCreated) {
            ++taskbarCreated;
            tray->add(noDevice, w);
        }
        return ui::default_handling(w, m);
    }
};

class TrayArea : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no display or session bus";
        ASSERT_TRUE(uit::private_session_bus());
        ASSERT_TRUE(ui::init());
        // Other tests of this program silence notifications for the process
        // (their engine must not pop up); here they are what is looked at.
        unsetenv("PELLOMAR_NO_NOTIFY");
        t_errorChain chain;
        ASSERT_TRUE(tray.setPicture(chain, idle, u"tray-idle.png").succeeded);
        ASSERT_TRUE(tray.setPicture(chain, noDevice, u"tray-nodevice.png").succeeded);
        ASSERT_TRUE(tray.setPicture(chain, busy, u"tray-busy-1.png").succeeded);
        main.tray = &tray;
        ui::WindowParams p;
        p.title = u"沛洛备份 v1.0";
        p.style = ui::style::overlapped_window;  // hidden, as after "-background"
        p.rect = {100, 100, 500, 400};
        p.handler = &main;
        window = ui::create_window(p);
        ASSERT_NE(window, ui::Window::none);
        ui::set_timer(window, 1, 30);
    }
    void TearDown() override { ui::destroy_window(window); }

    t_trayArea tray{callback};
    MainWindow main;
    ui::Window window = ui::Window::none;
};

TEST_F(TrayArea, TheDesktopSeesTheRecordAndTheWindowHearsTheDesktop) {
    auto host = uit::TrayHost::start();
    ASSERT_TRUE(host);
    ASSERT_TRUE(tray.add(noDevice, window));
    tray.setTip(u"沛洛备份：备份设备未连接");
    ASSERT_TRUE(uit::wait_for([&] { return host->registrations().size() == 1; }));
    const std::string item = host->registrations()[0];
    EXPECT_EQ(host->text_property(item, "Title"), "沛洛备份");
    EXPECT_EQ(host->tooltip(item), "沛洛备份：备份设备未连接");
    auto noDevicePixmap = host->pixmaps(item);
    ASSERT_TRUE(noDevicePixmap && noDevicePixmap->size() == 1);
    EXPECT_EQ(noDevicePixmap->at(0).width, 22);

    // An animation frame, then the same frame again (not sent twice).
    tray.setIcon(busy);
    tray.setIcon(busy);
    ASSERT_TRUE(uit::wait_for([&] { return host->signals(item, "NewIcon") == 1; }));
    EXPECT_NE(host->pixmaps(item)->at(0).argb, noDevicePixmap->at(0).argb);

    // Clicks come as the callback message with the icon's id. The right
    // click's menu opens at the click although the window was never shown.
    const uintptr_t id = tray.record().id;
    ASSERT_TRUE(host->call(item, "Activate", 5, 6));
    ASSERT_TRUE(uit::wait_for([&] { return main.clicks.size() == 2; }));
    ASSERT_TRUE(host->call(item, "ContextMenu", 700, 800));
    ASSERT_TRUE(uit::wait_for([&] { return main.clicks.size() == 4; }));
    const std::vector<std::pair<uintptr_t, intptr_t>> expected = {{id, ui::msg::left_down},
                                                                  {id, ui::msg::left_up},
                                                                  {id, ui::msg::right_down},
                                                                  {id, ui::msg::right_up}};
    EXPECT_EQ(main.clicks, expected);
    EXPECT_EQ(tray.clickPoint(), (ui::Point{700, 800}));
    EXPECT_EQ(main.menuShown, std::vector<std::u16string>{u"停止沛洛备份"});
    ASSERT_TRUE(uit::wait_for([&] { return main.command == 19; }));

    // The panel restarts: the window hears of it and adds the icon again,
    // which shows the no-device picture under the same name, tip kept.
    host->stop();
    ASSERT_TRUE(host->restart());
    ASSERT_TRUE(uit::wait_for([&] { return main.taskbarCreated == 1; }));
    ASSERT_TRUE(uit::wait_for([&] { return host->signals(item, "NewIcon") == 2; }));
    EXPECT_EQ(host->registrations(), (std::vector<std::string>{item, item}));
    EXPECT_EQ(host->pixmaps(item)->at(0).argb, noDevicePixmap->at(0).argb);
    EXPECT_EQ(host->tooltip(item), "沛洛备份：备份设备未连接");

    ASSERT_TRUE(tray.remove());
    EXPECT_FALSE(host->text_property(item, "Title"));
}

TEST_F(TrayArea, ABalloonIsShownOnceWhenGiven) {
    auto host = uit::TrayHost::start();
    auto server = uit::NotificationServer::start();
    ASSERT_TRUE(host && server);
    ASSERT_TRUE(tray.add(noDevice, window));
    ASSERT_TRUE(tray.showBalloon(u"发现新设备", u"沛洛备份", 1));
    ASSERT_TRUE(uit::wait_for([&] { return server->notices().size() == 1; }));

    // What follows carries the old text along but must not show it again:
    // frames, tips, the panel's restart and the icon added anew.
    tray.setIcon(busy);
    tray.setTip(u"沛洛备份：正在备份");
    host->stop();
    ASSERT_TRUE(host->restart());
    ASSERT_TRUE(uit::wait_for([&] { return main.taskbarCreated == 1; }));
    // An empty balloon shows nothing; a title left out keeps the last one.
    tray.showBalloon(u"", nullptr, 1);
    ASSERT_TRUE(tray.showBalloon(u"存储空间不足", nullptr, 2));
    ASSERT_TRUE(uit::wait_for([&] { return server->notices().size() >= 2; }));
    auto notices = server->notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "沛洛备份");
    EXPECT_EQ(notices[0].text, "发现新设备");
    EXPECT_EQ(notices[0].icon, "dialog-information");
    EXPECT_EQ(notices[1].title, "沛洛备份");
    EXPECT_EQ(notices[1].text, "存储空间不足");
    EXPECT_EQ(notices[1].icon, "dialog-warning");
}

}  // namespace
