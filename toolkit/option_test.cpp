// A choice of options: selecting by index (out of range selects nothing) and
// by real clicks on an option, with a notification for every release.
#include "toolkit/option.h"

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;

namespace {

TEST_F(ControlTest, OptionsStackAndAReleaseOnOneSelectsIt) {
    auto* o = new t_option(14, skin::none);
    EXPECT_EQ(o->addOption(u"最新版本"), 0);
    EXPECT_EQ(o->addOption(u"历史"), 1);
    EXPECT_EQ(o->addOption(u"无"), 2);
    EXPECT_EQ(o->selected(), -1);
    // Each 12 high with 4 between; the widest is 48 + 14 from x = 4.
    EXPECT_EQ(o->preferredSize(), (t_size{66, 52}));
    EXPECT_EQ(o->options[1]->hitRect, (t_rect{4, 20, 42, 32}));
    struct Case {
        int index, selected;
    } cases[] = {{1, 1}, {7, -1}, {2, 2}, {-1, -1}, {3, -1}, {0, 0}};
    for (const Case& c : cases) {
        o->select(c.index);
        EXPECT_EQ(o->selected(), c.selected) << c.index;
    }

    place(o, {10, 10, 200, 70});
    struct Click {
        ui::Point at;
        int selected;
    } clicks[] = {
        {{10, 25}, 1},  // on the second option
        {{10, 25}, 1},  // again: no change, still told
        {{10, 18}, 1},  // between two options
        {{50, 41}, 1},  // right of the short third one
        {{20, 40}, 2},
    };
    Commands expected;
    for (const Click& c : clicks) {
        click(*o, c.at);
        expected.push_back({0xFF9E, 14});
        EXPECT_EQ(o->selected(), c.selected) << c.at.x << "," << c.at.y;
    }
    EXPECT_EQ(host.commands, expected);
    // Selected by the program: nothing is sent.
    o->select(0);
    EXPECT_EQ(host.commands.size(), expected.size());
}

}  // namespace
