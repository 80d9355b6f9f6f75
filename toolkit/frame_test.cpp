#include "toolkit/frame.h"

#include <gtest/gtest.h>

#include "platform/ui_testing.h"
#include "toolkit/layout_test_support.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

class TestFrame : public t_frame {
  public:
    using t_frame::t_frame;
    ~TestFrame() { ui::destroy_window(window); }
};

class Centre : public t_wndEx {
  public:
    ~Centre() { ui::destroy_window(window); }
};

// A toolbar on top, a panel on the left, and a centre control: created with
// the frame, and laid out again whenever it changes size.
struct Docked {
    Centre centre;
    TestFrame frame{u"框架", &centre};
    t_layoutManager toolbar{&frame};
    t_panel panel{&frame};
    Box* tool;
    Box* field;

    Docked() {
        toolbar.addLine(side::left);
        tool = new Box({60, 24});
        toolbar.addItem(side::left, tool);
        panel.addGroup(side::top, u"设备");
        panel.addLine(side::top);
        field = new Box({80, 20});
        panel.currentManager()->addItem(side::left, field);
        frame.addDockedManager(side::top, &toolbar);
        frame.addDockedPanel(side::left, &panel);
    }
};

TEST_F(LayoutTest, AFrameDocksToolbarsThenPanelsAndGivesTheCentreTheRest) {
    ASSERT_TRUE(LookEnvironment::mapped);
    Docked d;
    t_errorChain chain;
    ASSERT_FALSE(failed(d.frame.create(
        chain, nullptr, 0, ui::style::overlapped_window | ui::style::visible, 0, 400, 300)));
    EXPECT_EQ(d.frame.title, u"框架");
    t_rect client = d.frame.clientRect();
    EXPECT_EQ(sizeOf(client), (t_size{400, 300}));
    // Toolbar: one line (62, 26) plus the manager's border.
    EXPECT_EQ(d.toolbar.rect, (t_rect{1, 1, 399, 29}));
    EXPECT_EQ(placeOf(*d.tool), (t_rect{3, 3, 63, 27}));
    // Panel: one group (87, 48), plus 8 after it and 8 around; the field is
    // wider than its group leaves it and overflows.
    EXPECT_EQ(d.panel.rect, (t_rect{1, 29, 104, 299}));
    EXPECT_EQ(placeOf(*d.field), (t_rect{13, 61, 93, 81}));
    EXPECT_EQ(placeOf(d.centre), (t_rect{104, 29, 399, 299}));
    EXPECT_EQ(d.centre.parentWindow, d.frame.window);

    // A new size lays everything out again.
    ui::Point origin = ui::client_to_screen(d.frame.window, {0, 0});
    d.frame.move({origin.x, origin.y, origin.x + 500, origin.y + 350});
    uit::pump(200);
    EXPECT_EQ(d.toolbar.rect, (t_rect{1, 1, 499, 29}));
    EXPECT_EQ(placeOf(d.centre), (t_rect{104, 29, 499, 349}));
}

TEST_F(LayoutTest, AFrameStopsCreatingAtTheFirstFailure) {
    Docked d;
    d.toolbar.addItem(side::left, nullptr);
    t_errorChain chain;
    EXPECT_TRUE(
        failed(d.frame.create(chain, nullptr, 0, ui::style::overlapped_window, 0, 400, 300)));
    ASSERT_GE(chain.lines().size(), 1u);
    EXPECT_EQ(chain.lines()[0], u"LayoutManager::Line::Item 无效的窗口句柄");
    EXPECT_EQ(d.field->window, t_window::none);
    EXPECT_EQ(d.centre.window, t_window::none);
}

TEST_F(LayoutTest, AFramePaintsItsFaceToolbarsAndPanels) {
    TestPictures pictures;
    pictures.solidSkin(skin::buttonDown, 0x303030);
    pictures.solidSkin(skin::toolbar, 0x00A000);
    pictures.solidSkin(skin::panelGroup, 0xA00000);
    pictures.solidSkin(skin::panelTitle, 0x0000A0);
    pictures.skin(skin::panel, u"");
    Docked d;
    t_errorChain chain;
    ASSERT_FALSE(
        failed(d.frame.create(chain, nullptr, 0, ui::style::overlapped_window, 0, 400, 300)));
    auto canvas = uit::canvas(400, 300);
    d.frame.paint(canvas->dc());
    EXPECT_EQ(canvas->pixel(0, 0), 0x303030u);      // the face, under everything
    EXPECT_EQ(canvas->pixel(300, 200), 0x303030u);  // (the centre is a window of its own)
    EXPECT_EQ(canvas->pixel(1, 1), 0x00A000u);      // the toolbar's rectangle
    EXPECT_EQ(canvas->pixel(398, 28), 0x00A000u);
    EXPECT_EQ(canvas->pixel(200, 29), 0x303030u);
    // The panel's group (9, 37, 96, 85) with its title strip 20 high; the
    // panel's own picture is missing and leaves the face.
    EXPECT_EQ(canvas->pixel(90, 40), 0x0000A0u);
    EXPECT_EQ(canvas->pixel(50, 70), 0xA00000u);
    EXPECT_EQ(canvas->pixel(50, 150), 0x303030u);
    // The title is drawn in the strip, 4 pixels in.
    bool dark = false;
    for (int y = 41; y < 53; ++y)
        for (int x = 13; x < 37; ++x) dark |= canvas->pixel(x, y) == 0x000000;
    EXPECT_TRUE(dark);
}

}  // namespace
