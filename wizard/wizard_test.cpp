// The wizard frame on the real window system: pages created hidden and shown
// one at a time, the buttons' states and texts, their geometry, and finish.
#include "wizard/wizard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ui_testing.h"
#include "toolkit/look_test_env.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

class Page : public t_wizardPage {
  public:
    Page(t_wizard* wizard, std::u16string_view title) : t_wizardPage(wizard, title) {}
    void onPageCreated() override { ++created; }
    void onPageShown() override { ++shown; }
    int created = 0, shown = 0;
};

class Frame : public t_wizard {
  public:
    Frame() : t_wizard(u"测试向导", u"BannerMountwise.bmp", side::top) {
        for (const char16_t* t : {u"第一页", u"第二页", u"第三页"}) {
            auto* p = new Page(this, t);
            list.push_back(p);
            addPage(p);
        }
    }
    bool onFinish() override {
        ++finished;
        return closeOnFinish;
    }
    std::vector<Page*> list;
    int finished = 0;
    bool closeOnFinish = false;
};

class Wizard : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(LookEnvironment::started);
        t_errorChain chain;
        ASSERT_FALSE(
            failed(w.create(chain, nullptr, 0, ui::style::overlapped_window, 0, 496, 412)));
        ui::show_window(w.window, true);
        // Laid out once the window system has given the window its size.
        for (int i = 0; i < 200 && w.titleRect.right == 0; ++i) uit::pump(10);
    }
    void TearDown() override { ui::destroy_window(w.window); }

    void press(t_buttonStd& b) {
        ASSERT_TRUE(uit::click_button(b.window));
        uit::pump(20);
    }
    // Which pages are visible.
    std::vector<bool> visible() {
        std::vector<bool> out;
        for (Page* p : w.list) out.push_back(ui::is_visible(p->window));
        return out;
    }
    bool enabled(const t_buttonStd& b) { return ui::is_enabled(b.window); }

    Frame w;
};

TEST_F(Wizard, BackAndNextMoveOnePageAtATimeAndFinishIsAskedOnTheLast) {
    for (Page* p : w.list) EXPECT_EQ(p->created, 1);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(enabled(*w.backButton));
    EXPECT_EQ(w.nextButton->getText(), u"下一步");

    // Back on the first page does nothing, not even if it were pressed.
    w.onCommand(0, t_wizard::backId);
    EXPECT_EQ(w.currentPage, 0);

    press(*w.nextButton);
    EXPECT_EQ(visible(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(enabled(*w.backButton));
    EXPECT_EQ(w.list[1]->shown, 1);
    press(*w.nextButton);
    EXPECT_EQ(w.nextButton->getText(), u"完成");

    // A page may disable Next only while it is shown; going back enables it
    // again and tells the page it is shown.
    w.list[1]->setNextEnabled(false);
    EXPECT_TRUE(enabled(*w.nextButton));
    w.list[2]->setNextEnabled(false);
    EXPECT_FALSE(enabled(*w.nextButton));
    press(*w.backButton);
    EXPECT_TRUE(enabled(*w.nextButton));
    EXPECT_EQ(w.nextButton->getText(), u"下一步");
    EXPECT_EQ(w.list[1]->shown, 2);
    press(*w.backButton);
    EXPECT_FALSE(enabled(*w.backButton));
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false}));

    // Finish: the wizard stays when onFinish says so, else it closes.
    press(*w.nextButton);
    press(*w.nextButton);
    press(*w.nextButton);
    EXPECT_EQ(w.finished, 1);
    EXPECT_TRUE(ui::is_window(w.window));
    w.closeOnFinish = true;
    press(*w.nextButton);
    EXPECT_EQ(w.finished, 2);
    EXPECT_FALSE(ui::is_window(w.window));
}

TEST_F(Wizard, ButtonsSitRightAlignedUnderThePagesBelowBannerAndTitle) {
    t_rect client = w.clientRect();
    t_size banner = w.banner.size();
    ASSERT_GT(banner.cy, 0) << "BannerMountwise.bmp not found beside the test";
    EXPECT_EQ(w.bannerRect.top, 0);
    EXPECT_EQ(w.bannerRect.bottom, banner.cy);
    EXPECT_EQ(w.titleRect, (t_rect{24, banner.cy, client.right, banner.cy + 32}));
    // 88 by 24, 18 pixels apart, the cancel button 4 pixels from the right.
    auto at = [&](const t_buttonStd& b) {
        ui::Point p = ui::screen_to_client(w.window, ui::client_to_screen(b.window, {0, 0}));
        t_size s = sizeOf(b.clientRect());
        return t_rect{p.x, p.y, p.x + s.cx, p.y + s.cy};
    };
    int top = client.bottom - 32 + 4;
    EXPECT_EQ(at(*w.cancelButton), (t_rect{client.right - 92, top, client.right - 4, top + 24}));
    EXPECT_EQ(at(*w.nextButton), (t_rect{client.right - 198, top, client.right - 110, top + 24}));
    EXPECT_EQ(at(*w.backButton), (t_rect{client.right - 304, top, client.right - 216, top + 24}));
    // Every page gets the space between title and buttons, less 10 all round.
    for (Page* p : w.list)
        EXPECT_EQ(sizeOf(p->clientRect()),
                  (t_size{client.right - 20, client.bottom - 42 - banner.cy - 32 - 20}));
}

}  // namespace
