// Tray icons and balloons as a desktop sees them: a watcher and host of our
// own on the session bus, the XEmbed stand-in where none runs, and a
// notification server of our own.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_testing.h"
#include "platform/ui_tray_testing.h"
#include "tests/support/test_env.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;
namespace fs = std::filesystem;

namespace {

// Two pixels a wrong byte order or a lost alpha channel would change.
std::string picture(const std::string& name, const uint8_t (&rgba)[8]) {
    static const pm::test::TempDir dir;  // removed with the pictures at exit
    std::string path = dir.host() + "/" + name;
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1);
    std::copy(rgba, rgba + 8, gdk_pixbuf_get_pixels(pb));
    gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return path;
}
const uint8_t red_and_clear_blue[8] = {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0x80};
const uint8_t green_and_white[8] = {0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Recorder : ui::TrayHandler {
    std::vector<ui::Point> activated, menus;
    int hostAppeared = 0;
    void tray_activate(ui::TrayIcon, ui::Point p) override { activated.push_back(p); }
    void tray_menu(ui::TrayIcon, ui::Point p) override { menus.push_back(p); }
    void tray_host_appeared(ui::TrayIcon) override { ++hostAppeared; }
};

class Tray : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no display or session bus";
        ASSERT_TRUE(uit::private_session_bus());
        ASSERT_TRUE(ui::init());
    }
    ui::TrayIcon add(const std::string& pic, std::u16string_view tip) {
        return ui::add_tray_icon({u"沛洛备份", pic, tip, &handler});
    }
    Recorder handler;
};

bool visibleStandIn(ui::TrayIcon icon) {
    auto s = uit::status_icon(icon);
    return s && s->visible;
}

TEST_F(Tray, AHostSeesTheIconItsChangesAndItsClicks) {
    auto host = uit::TrayHost::start();
    ASSERT_TRUE(host);
    ui::TrayIcon icon = add(picture("red.png", red_and_clear_blue), u"沛洛备份：备份设备未连接");
    ASSERT_NE(icon, ui::TrayIcon::none);
    ASSERT_TRUE(uit::wait_for([&] { return !host->registrations().empty(); }));
    const std::string item = host->registrations()[0];
    EXPECT_EQ(item.rfind("org.kde.StatusNotifierItem-", 0), 0u) << item;
    EXPECT_EQ(host->text_property(item, "Title"), "沛洛备份");
    EXPECT_EQ(host->text_property(item, "Status"), "Active");
    EXPECT_EQ(host->tooltip(item), "沛洛备份：备份设备未连接");
    auto pixmaps = host->pixmaps(item);
    ASSERT_TRUE(pixmaps && pixmaps->size() == 1);
    EXPECT_EQ((*pixmaps)[0].width, 2);
    EXPECT_EQ((*pixmaps)[0].height, 1);
    // ARGB, network byte order, not premultiplied.
    EXPECT_EQ((*pixmaps)[0].argb, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0x80, 0, 0, 0xFF}));
    // Shown on the bus, so no XEmbed icon beside it.
    EXPECT_FALSE(visibleStandIn(icon));

    // A new frame: the host is told and reads it.
    ASSERT_TRUE(ui::set_tray_picture(icon, picture("green.png", green_and_white)));
    ASSERT_TRUE(uit::wait_for([&] { return host->signals(item, "NewIcon") == 1; }));
    EXPECT_EQ(host->pixmaps(item)->at(0).argb,
              (std::vector<uint8_t>{0xFF, 0, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // A picture that cannot be read keeps the one shown, and nobody is told.
    EXPECT_FALSE(ui::set_tray_picture(icon, "/nonexistent/tray.png"));
    EXPECT_EQ(host->pixmaps(item)->at(0).argb[1], 0);

    ui::set_tray_tip(icon, u"沛洛备份：备份设备未连接");  // unchanged: no signal
    ui::set_tray_tip(icon, u"沛洛备份：正在备份");
    ASSERT_TRUE(uit::wait_for([&] { return host->signals(item, "NewToolTip") >= 1; }));
    EXPECT_EQ(host->signals(item, "NewToolTip"), 1);
    EXPECT_EQ(host->tooltip(item), "沛洛备份：正在备份");
    EXPECT_EQ(host->signals(item, "NewIcon"), 1);

    // Clicks reach the handler with the host's screen points.
    ASSERT_TRUE(host->call(item, "Activate", 10, 20));
    ASSERT_TRUE(host->call(item, "ContextMenu", 30, 40));
    ASSERT_TRUE(host->call(item, "SecondaryActivate", 50, 60));
    ASSERT_TRUE(
        uit::wait_for([&] { return handler.activated.size() == 2 && handler.menus.size() == 1; }));
    EXPECT_EQ(handler.activated[0], (ui::Point{10, 20}));
    EXPECT_EQ(handler.menus[0], (ui::Point{30, 40}));
    EXPECT_EQ(handler.activated[1], (ui::Point{50, 60}));
    EXPECT_EQ(handler.hostAppeared, 0);

    // Removed: the item leaves the bus.
    ui::remove_tray_icon(icon);
    EXPECT_FALSE(host->text_property(item, "Title"));
}

TEST_F(Tray, AWatcherThatComesBackGetsTheIconAgain) {
    auto host = uit::TrayHost::start();
    ASSERT_TRUE(host);
    ui::TrayIcon icon = add(picture("red.png", red_and_clear_blue), u"沛洛备份");
    ASSERT_TRUE(uit::wait_for([&] { return host->registrations().size() == 1; }));

    // The panel goes: the XEmbed icon stands in, with the same tip and picture.
    host->stop();
    ASSERT_TRUE(uit::wait_for([&] { return visibleStandIn(icon); }));
    EXPECT_EQ(uit::status_icon(icon)->tip, u"沛洛备份");
    EXPECT_EQ(uit::status_icon(icon)->width, 2);

    // It comes back: registered again under the same name, the program told.
    ASSERT_TRUE(host->restart());
    ASSERT_TRUE(uit::wait_for([&] { return host->registrations().size() == 2; }));
    EXPECT_EQ(host->registrations()[1], host->registrations()[0]);
    ASSERT_TRUE(uit::wait_for([&] { return handler.hostAppeared == 1; }));
    EXPECT_FALSE(visibleStandIn(icon));
    EXPECT_EQ(host->tooltip(host->registrations()[1]), "沛洛备份");
    ui::remove_tray_icon(icon);
}

TEST_F(Tray, WithoutAWatcherTheXEmbedIconStandsIn) {
    ui::TrayIcon icon = add(picture("red.png", red_and_clear_blue), u"沛洛备份：备份设备未连接");
    ASSERT_TRUE(uit::wait_for([&] { return visibleStandIn(icon); }));
    EXPECT_EQ(uit::status_icon(icon)->tip, u"沛洛备份：备份设备未连接");
    ui::set_tray_tip(icon, u"沛洛备份：正在备份");
    EXPECT_EQ(uit::status_icon(icon)->tip, u"沛洛备份：正在备份");

    ASSERT_TRUE(uit::click_status_icon(icon, false));
    ASSERT_TRUE(uit::click_status_icon(icon, true));
    ASSERT_TRUE(
        uit::wait_for([&] { return handler.activated.size() == 1 && handler.menus.size() == 1; }));

    // A watcher that starts later takes the icon over; having never been
    // shown before, that is no news to the program.
    auto host = uit::TrayHost::start();
    ASSERT_TRUE(host);
    ASSERT_TRUE(uit::wait_for([&] { return host->registrations().size() == 1; }));
    ASSERT_TRUE(uit::wait_for([&] { return !visibleStandIn(icon); }));
    EXPECT_EQ(handler.hostAppeared, 0);
    ui::remove_tray_icon(icon);
}

TEST_F(Tray, BalloonsReachTheNotificationServerOnceEach) {
    auto server = uit::NotificationServer::start();
    ASSERT_TRUE(server);
    ui::show_notification(u"沛洛备份", u"备份完成", ui::mb::icon_information);
    ASSERT_TRUE(uit::wait_for([&] { return server->notices().size() == 1; }));
    // A text that looks like an option is still the text.
    ui::show_notification(u"沛洛备份", u"-h 设备已满", ui::mb::icon_error);
    ASSERT_TRUE(uit::wait_for([&] { return server->notices().size() >= 2; }));
    auto notices = server->notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].app, "沛洛备份");
    EXPECT_EQ(notices[0].icon, "dialog-information");
    EXPECT_EQ(notices[0].title, "沛洛备份");
    EXPECT_EQ(notices[0].text, "备份完成");
    EXPECT_EQ(notices[1].icon, "dialog-error");
    EXPECT_EQ(notices[1].text, "-h 设备已满");
}

}  // namespace
