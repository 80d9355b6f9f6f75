// What every control shares: no notification without an id, hiding that
// the next layout honours, the cursors and the preferred sizes the layouts
// are built from.
#include "toolkit/control.h"

#include <functional>

#include "toolkit/button.h"
#include "toolkit/checkbox.h"
#include "toolkit/control_test_support.h"
#include "toolkit/layout_manager.h"
#include "toolkit/link.h"
#include "toolkit/option.h"
#include "toolkit/progress.h"
#include "toolkit/separator.h"
#include "toolkit/static.h"
#include "toolkit/system_controls.h"
#include "toolkit/wnd_bmp.h"

namespace ui = plat::ui;

namespace {

// Clicking anywhere on a control without an id (-1, or any negative value)
// never sends a command, whatever kind of control it is.
TEST_F(ControlTest, AControlWithoutAnIdNeverNotifies) {
    TestPictures pictures;
    std::u16string picture = pictures.picture("p", 60, 40, [](int, int) { return 0x808080; });
    // Two negative values, because notify tests for id < 0 and not just for -1.
    for (int id : {-1, -7}) {
        auto* options = new t_option(id, skin::none);
        options->addOption(u"甲");
        options->addOption(u"乙");
        t_control* all[] = {
            new t_button(id, u"确定", skin::sheet),
            new t_link(id, skin::none, true, u"链接"),
            new t_checkbox(id, u"选择", skin::none),
            options,
            new t_wndBmp(picture, id),
        };
        for (t_control* c : all) {
            place(c, {10, 10, 70, 50});
            // Each control is 60 by 40, so all three points lie on it. For the check box, whose
            // hit rectangle is (4, 4, 42, 16), the first point toggles and the other two miss, yet
            // each release still reaches notify, where the id stops it.
            for (ui::Point p : {ui::Point{6, 6}, ui::Point{8, 24}, ui::Point{50, 30}}) click(*c, p);
            // The controls share one rectangle, so each window goes before the next is placed. The
            // object itself stays in the fixture's list and is deleted with it.
            ui::destroy_window(c->window);
        }
    }
    EXPECT_TRUE(host.commands.empty());
    // With an id the same click is told.
    auto* b = new t_button(0, u"确定", skin::sheet);
    place(b, {10, 10, 70, 50});
    click(*b, {6, 6});
    // Code 0 is clicked and the second 0 is the id: zero counts as an id, since only negative ones
    // are dropped.
    EXPECT_EQ(host.commands, (Commands{{0, 0}}));
}

TEST_F(ControlTest, AHiddenControlTakesNoRoomAtTheNextLayout) {
    // The manager owns the buttons added below, so they are not put in the fixture's list, which
    // would delete them a second time. Being local, it also ends before the host.
    t_layoutManager m(&host);
    m.addLine(side::top);
    auto* first = new t_button(1, u"第一", skin::sheet);  // 32 by 20
    auto* second = new t_button(2, u"第二", skin::sheet);
    m.addItem(side::left, first);
    m.addItem(side::left, second);
    first->setVisible(false);  // before creation: it starts hidden
    // No window existed when setVisible ran, so only the flag was kept; creation reads it and
    // leaves out the visible style.
    ASSERT_FALSE(failed(m.create(chain)));
    EXPECT_FALSE(ui::is_visible(first->window));
    m.layout({0, 0, 200, 100});
    // The line's inner area starts at 2: the hidden button has an empty piece.
    EXPECT_EQ(inHost(*second).left, 2);
    first->setVisible(true);
    EXPECT_TRUE(ui::is_visible(first->window));
    // Showing the window does not move its neighbour; the second button shifts only when the
    // layout runs again.
    m.layout({0, 0, 200, 100});
    // The inner area's 2 pixels plus the first button's 32.
    EXPECT_EQ(inHost(*second).left, 34);
    second->setVisible(false);
    EXPECT_FALSE(ui::is_visible(second->window));
    // Only the first button counts now: 32 + 2 + 2 wide and 20 + 2 + 2 high. The hidden one drops
    // out of the preferred size without another layout call.
    EXPECT_EQ(m.preferredSize(), (t_size{36, 24}));
}

// Not a ControlTest, because no control here gets a window: the test only constructs each one and
// asks for its size and cursor.
TEST(Controls, CursorsAndPreferredSizes) {
    ASSERT_TRUE(LookEnvironment::mapped);
    TestPictures pictures;
    std::u16string icon = pictures.picture("icon", 16, 10, [](int, int) { return 0; });
    // Counts as a 24 by 24 icon, half the picture's height, which is what the 60 by 32 expected of
    // the masked button rests on.
    std::u16string masked = pictures.picture("masked", 24, 48, [](int, int) { return 0; });
    // Texts of full-width characters: 12 by 12 each.
    struct Case {
        const char* what;
        // A function and not a finished control, so each one is built and deleted within its own
        // turn of the loop. Those that capture the picture names do so by reference, so the names
        // must outlive the table.
        std::function<t_control*()> make;
        // Worked out from the text: two characters are 24 by 12, and a button adds 8 each way for
        // 32 by 20. A second line adds 12 more to the height, giving 32 by 32.
        t_size size;
        // The same picture is listed with and without an id, as only the one with an id is
        // expected to show the hand.
        ui::Cursor cursor;
    } cases[] = {
        {"button",
         [] { return new t_button(1, u"确定", skin::sheet); },
         {32, 20},
         ui::Cursor::arrow},
        {"button with a masked icon",
         [&] { return new t_button(1, u"刷新", skin::none, masked); },
         {60, 32},
         ui::Cursor::arrow},
        {"button of two lines",
         [] { return new t_button(1, u"确定\n取消", skin::none); },
         {32, 32},
         ui::Cursor::arrow},
        {"link",
         [] { return new t_link(1, skin::none, true, u"打开资料"); },
         {56, 16},
         ui::Cursor::hand},
        {"link with an icon",
         [&] { return new t_link(1, skin::none, true, u"打开", icon); },
         {52, 16},
         ui::Cursor::hand},
        {"static",
         [] { return new t_static(-1, u"备份", skin::none); },
         {30, 16},
         ui::Cursor::arrow},
        {"check box",
         [] { return new t_checkbox(1, u"桌面", skin::none); },
         {42, 20},
         ui::Cursor::arrow},
        {"check box without text",
         [] { return new t_checkbox(1, u"", skin::none); },
         {18, 20},
         ui::Cursor::arrow},
        {"no options", [] { return new t_option(1, skin::none); }, {8, 4}, ui::Cursor::arrow},
        {"separator", [] { return new t_separator(skin::none, 3); }, {8, 8}, ui::Cursor::arrow},
        {"progress bar", [] { return new t_progress(64, 20); }, {64, 20}, ui::Cursor::arrow},
        {"picture with an id", [&] { return new t_wndBmp(icon, 20); }, {16, 10}, ui::Cursor::hand},
        {"picture without", [&] { return new t_wndBmp(icon, -1); }, {16, 10}, ui::Cursor::arrow},
        {"missing picture",
         [] { return new t_wndBmp(u"none.bmp", -1); },
         {0, 0},
         ui::Cursor::arrow},
        {"edit",
         [] { return new t_edit(1, 128, 20, ui::style::edit_password); },
         {128, 20},
         ui::Cursor::arrow},
    };
    for (const Case& c : cases) {
        // Deletes the control through the virtual destructor of t_control, here with no window
        // ever created.
        std::unique_ptr<t_control> control(c.make());
        EXPECT_EQ(control->preferredSize(), c.size) << c.what;
        EXPECT_EQ(control->getCursor(), c.cursor) << c.what;
    }
    // Ids: the ones that never notify have none.
    EXPECT_EQ(t_separator(skin::none, 1).id, -1);
    // Neither constructor is given an id, so the default of t_control stays.
    EXPECT_EQ(t_progress(1, 1).id, -1);
}

}  // namespace
