/*
 * Checks sizes and places using boxes of a fixed preferred size. The first two tests need no
 * window and pass a null owner; the LayoutTest ones create real windows, run layout and read the
 * places back through placeOf. Boxes belong to the manager once handed over, so the raw pointers
 * kept here are good only while it lives. Windows must exist before layout for their places to be
 * read.
 */
#include "toolkit/layout_manager.h"

#include <gtest/gtest.h>

#include "toolkit/layout_test_support.h"

namespace {

TEST(LayoutManager, AnEmptyManagerIsJustItsBorder) {
    t_layoutManager m(nullptr);
    EXPECT_EQ(m.preferredSize(), (t_size{2, 2}));
    t_errorChain chain;
    // With no controls to create, the null owner is never used.
    EXPECT_FALSE(failed(m.create(chain)));
    EXPECT_TRUE(chain.empty());
}

TEST(LayoutManager, PreferredSizesAddAlongTheSidesAndTakeTheLargestAcross) {
    t_layoutManager m(nullptr, new Box({30, 90}));
    m.addLine(side::top);
    m.addItem(side::left, new Box({10, 5}));
    m.addItem(side::right, new Box({20, 7}));
    m.addLine(side::left, new Box({4, 40}));
    m.addItem(side::top, new Box({12, 3}));
    // Hidden: counts as nothing, except as the area control.
    auto* hidden = new Box({500, 500});
    // Set directly on the field, as this box never gets a window.
    hidden->visible = false;
    m.addItem(side::bottom, hidden);
    // Width 10 + 20 and height max(5, 7), plus 2 for the border.
    EXPECT_EQ(m.lines[0]->preferredSize(), (t_size{32, 9}));
    // The line control sits in the centre, so it adds nothing along either axis: max(12, 4) + 2 =
    // 14 and max(3, 40) + 2 = 42.
    EXPECT_EQ(m.lines[1]->preferredSize(), (t_size{14, 42}));
    // The lines come to 32 + 14 = 46 by max(9, 42) = 42; the area raises the height to 90, and the
    // border makes 48 by 92.
    m.areaControl->visible = false;
    // The top line adds its height, the left line its width; the area
    // control, hidden or not, only widens the total to its own size.
    EXPECT_EQ(m.preferredSize(), (t_size{48, 92}));
}

TEST_F(LayoutTest, LinesDockTopAndBottomAndTheAreaTakesTheRest) {
    auto* area = new Box({0, 0});
    t_layoutManager m(&host, area);
    m.addLine(side::top);
    auto* a = new Box({40, 28});
    m.addItem(side::left, a);
    m.addLine(side::bottom);
    auto* b = new Box({18, 18});
    m.addItem(side::right, b);
    t_errorChain chain;
    ASSERT_FALSE(failed(m.create(chain)));
    m.layout({0, 0, 200, 100});
    EXPECT_EQ(m.rect, (t_rect{0, 0, 200, 100}));
    // The box is 28 high and the line's border adds 2, so the line runs from 1 to 31.
    EXPECT_EQ(m.lines[0]->rect, (t_rect{1, 1, 199, 31}));
    EXPECT_EQ(m.lines[1]->rect, (t_rect{1, 79, 199, 99}));
    // Items fill their line across, less the line's border.
    EXPECT_EQ(placeOf(*a), (t_rect{2, 2, 42, 30}));
    EXPECT_EQ(placeOf(*b), (t_rect{180, 80, 198, 98}));
    // The lines leave {1, 31, 199, 79}, and the area control is inset by one more pixel.
    EXPECT_EQ(placeOf(*area), (t_rect{2, 32, 198, 78}));
    // Controls are children of the owner.
    EXPECT_EQ(a->parentWindow, host.window);
    EXPECT_EQ(area->parentObject, &host);
}

TEST_F(LayoutTest, ALineDockedLeftIsFullHeightAndItsItemsAreAsWideAsTheLine) {
    t_layoutManager m(&host);
    m.addLine(side::left);
    auto* top = new Box({50, 20});
    auto* bottom = new Box({30, 10});
    m.addItem(side::top, top);
    m.addItem(side::bottom, bottom);
    auto* lineControl = new Box({0, 0});
    m.addLine(side::left, lineControl);
    m.addItem(side::left, new Box({5, 5}));
    t_errorChain chain;
    ASSERT_FALSE(failed(m.create(chain)));
    m.layout({10, 10, 310, 210});
    // The wider item decides: 50 + 2 = 52, from 11 to 63.
    EXPECT_EQ(m.lines[0]->rect, (t_rect{11, 11, 63, 209}));
    EXPECT_EQ(placeOf(*top), (t_rect{12, 12, 62, 32}));
    // This box asks for a width of 30 but is filled to the line's 50.
    EXPECT_EQ(placeOf(*bottom), (t_rect{12, 198, 62, 208}));
    // The second line: its line control takes what its items leave.
    EXPECT_EQ(m.lines[1]->rect, (t_rect{63, 11, 70, 209}));
    // The line is only 5 + 2 = 7 wide and its item uses the inner 5, so the line control is left
    // with no width but full height.
    EXPECT_EQ(placeOf(*lineControl), (t_rect{69, 12, 69, 208}));
}

TEST_F(LayoutTest, AHiddenItemGetsAnEmptyPieceAndTheOthersCloseUp) {
    t_layoutManager m(&host);
    m.addLine(side::top);
    auto* first = new Box({20, 10});
    auto* hidden = new Box({30, 10});
    auto* last = new Box({40, 10});
    m.addItem(side::left, first);
    m.addItem(side::left, hidden);
    m.addItem(side::left, last);
    t_errorChain chain;
    ASSERT_FALSE(failed(m.create(chain)));
    // Hidden only after creation, so its window exists and its place can be read.
    hidden->setVisible(false);
    m.layout({0, 0, 200, 50});
    // 20 + 0 + 40 + 2 = 62 wide.
    EXPECT_EQ(m.lines[0]->preferredSize(), (t_size{62, 12}));
    EXPECT_EQ(placeOf(*first), (t_rect{2, 2, 22, 12}));
    EXPECT_EQ(placeOf(*hidden), (t_rect{22, 2, 22, 12}));
    EXPECT_EQ(placeOf(*last), (t_rect{22, 2, 62, 12}));
    EXPECT_FALSE(plat::ui::is_visible(hidden->window));
    // Shown again, it takes its place at the next layout.
    hidden->setVisible(true);
    m.layout({0, 0, 200, 50});
    // The 30 pixels of the shown box push this one from 22 to 52.
    EXPECT_EQ(placeOf(*last), (t_rect{52, 2, 92, 12}));
}

TEST_F(LayoutTest, AnItemBeforeAnyLineIsIgnored) {
    bool deleted = false;
    t_layoutManager m(&host);
    // The flag is set by the box's destructor, so it shows the control was deleted during the
    // call, not with the manager.
    m.addItem(side::left, new Box({10, 10}, &deleted));
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(m.lines.empty());
    EXPECT_EQ(m.preferredSize(), (t_size{2, 2}));
}

TEST_F(LayoutTest, CreationStopsAtAnItemWithoutAControl) {
    t_layoutManager m(&host, new Box({1, 1}));
    m.addLine(side::top);
    auto* before = new Box({10, 10});
    m.addItem(side::left, before);
    m.addItem(side::left, nullptr);
    auto* after = new Box({10, 10});
    m.addItem(side::left, after);
    t_errorChain chain;
    EXPECT_TRUE(failed(m.create(chain)));
    // ASSERT, because the next line reads the first entry.
    ASSERT_EQ(chain.lines().size(), 1u);
    EXPECT_EQ(chain.lines()[0], u"LayoutManager::Line::Item 无效的窗口句柄");
    EXPECT_NE(before->window, t_window::none);
    // Creation runs in order, so neither the item after the gap nor the area control, which comes
    // last, was reached.
    EXPECT_EQ(after->window, t_window::none);
    EXPECT_EQ(m.areaControl->window, t_window::none);
    // Layout still works around the missing control.
    m.layout({0, 0, 100, 40});
    EXPECT_EQ(placeOf(*before), (t_rect{2, 2, 12, 12}));
}

}  // namespace
