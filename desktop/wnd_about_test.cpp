// The About window on the real window system: its texts, the maker's link
// opening the home page with the desktop's browser (a recording stand-in
// here) and "确定".
#include "desktop/wnd_about.h"

#include <filesystem>
#include <regex>

#include "desktop/dialog_test_support.h"
#include "tests/support/test_env.h"

namespace dialogs_test {
namespace {

namespace fs = std::filesystem;

using About = DialogTest;

TEST_F(About, TextsTheMakersLinkAndOk) {
    // The browser: the world's stand-in records the address.
    const std::string opened = pm::test::desktop::opened_url();
    fs::remove(opened);

    t_wndAbout d;
    bool closed = false;
    person->then([&] {
        uit::pump(30);
        EXPECT_EQ(ui::get_text(d.window), u"关于 沛洛备份");
        EXPECT_NE(findControl(d, u"沛洛备份 v1.0"), nullptr);
        EXPECT_NE(findControl(d, t_wndAbout::buildTimeText()), nullptr);
        uit::park_pointer();
        std::string detail;
        EXPECT_TRUE(uit::matches_kept_screenshot(d.window, "about", &detail, 0.03)) << detail;
        EXPECT_TRUE(clickControl(findControl(d, u"沛洛软件")));
        for (int i = 0; i < 300 && !fs::exists(opened); ++i) uit::pump(20);
        EXPECT_TRUE(ui::is_window(d.window));
        uit::click_button(windowOf(findControl(d, u"确定")));
        closed = !ui::is_window(d.window);
    });
    person->start();
    d.doModal(person.get(), 0x80C80000, 483, 333);
    EXPECT_TRUE(person->stop());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(person->boxes.empty());
    EXPECT_EQ(pm::test::read_host(opened), "https://www.pellomar.com/\n");
    // The compiler's date and time: "Dec  7 2008", "21:58:10".
    EXPECT_TRUE(std::regex_match(plat::narrow(t_wndAbout::buildTimeText()),
                                 std::regex("版本时间：[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}, "
                                            "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")))
        << plat::narrow(t_wndAbout::buildTimeText());
}

}  // namespace
}  // namespace dialogs_test
