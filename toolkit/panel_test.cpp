/*
 * Checks the panel's arithmetic and its failure path with boxes of known size. The first test
 * builds two groups, creates them, and compares preferred sizes and placed rectangles with numbers
 * worked out by hand. The second uses the panel before it has a group and then makes the creation
 * of one group fail.
 */
#include "toolkit/panel.h"

#include <gtest/gtest.h>

#include "toolkit/layout_test_support.h"

namespace {

TEST_F(LayoutTest, PanelGroupsDockWithTitleStripsAndGapsOfEight) {
    ASSERT_TRUE(LookEnvironment::mapped);
    t_panel p(&host);
    p.addGroup(side::top, u"常规");  // 24 by 12 in the body font
    p.addLine(side::top);
    auto* a = new Box({50, 20});
    p.currentManager()->addItem(side::left, a);
    p.addGroup(side::left, u"设备管理");
    p.addLine(side::top);
    auto* b = new Box({10, 10});
    p.currentManager()->addItem(side::left, b);
    t_errorChain chain;
    ASSERT_FALSE(failed(p.create(chain)));

    // Title (24 + 8, 12 + 8) over the manager (54, 24), plus (3, 4).
    EXPECT_EQ(p.groups[0].group->preferredSize(), (t_size{57, 48}));
    // Here the title is the wider part: 48 + 8 gives 56 against the manager's 14, and 3 more make
    // 59. The height is 20 + 14 + 4.
    EXPECT_EQ(p.groups[1].group->preferredSize(), (t_size{59, 38}));
    // Each group adds 8 along its side; the panel 8 on every side.
    EXPECT_EQ(p.preferredSize(), (t_size{140, 72}));

    // Less the border of 8 the area is (8, 8, 192, 292). The first group takes 48 from the top,
    // down to 56; the gap moves the top to 64, where the second takes 59 from the left.
    p.layout({0, 0, 200, 300});
    const t_panel::t_group& g1 = *p.groups[0].group;
    const t_panel::t_group& g2 = *p.groups[1].group;
    EXPECT_EQ(g1.rect, (t_rect{8, 8, 192, 56}));
    EXPECT_EQ(g1.titleRect, (t_rect{8, 8, 192, 28}));
    EXPECT_EQ(g1.manager.rect, (t_rect{10, 30, 190, 54}));
    EXPECT_EQ(placeOf(*a), (t_rect{12, 32, 62, 52}));
    EXPECT_EQ(g2.rect, (t_rect{8, 64, 67, 292}));
    EXPECT_EQ(g2.titleRect, (t_rect{8, 64, 67, 84}));
    EXPECT_EQ(placeOf(*b), (t_rect{12, 88, 22, 98}));
    EXPECT_EQ(a->parentWindow, host.window);
}

TEST_F(LayoutTest, APanelThatCannotCreateAGroupSaysSo) {
    t_panel p(&host);
    bool deleted = false;
    p.addLine(side::top, new Box({1, 1}, &deleted));  // no group yet: ignored
    EXPECT_TRUE(deleted);
    EXPECT_EQ(p.currentManager(), nullptr);
    p.addGroup(side::top, u"甲");
    p.addLine(side::top);
    p.currentManager()->addItem(side::left, nullptr);
    p.addGroup(side::top, u"乙");
    p.addLine(side::top);
    auto* later = new Box({1, 1});
    p.currentManager()->addItem(side::left, later);
    t_errorChain chain;
    // The null item fails the first group, so create returns before it reaches the second and that
    // box never gets a window.
    EXPECT_TRUE(failed(p.create(chain)));
    ASSERT_EQ(chain.lines().size(), 2u);
    EXPECT_EQ(chain.lines()[0], u"LayoutManager::Line::Item 无效的窗口句柄");
    EXPECT_EQ(chain.lines()[1], u"创建面板失败");
    EXPECT_EQ(later->window, t_window::none);
}

}  // namespace
