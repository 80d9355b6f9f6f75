// Check boxes under real pointer events: only a release on the box or its
// text toggles, every release on the control tells the parent.
#include "toolkit/checkbox.h"

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;

namespace {

TEST_F(ControlTest, ACheckBoxTogglesOnlyInsideItsHitRectangle) {
    auto* box = new t_checkbox(4, u"桌面", skin::none);
    // The text (24 by 12) and the box's 14 pixels, from (4, 4).
    EXPECT_EQ(box->preferredSize(), (t_size{42, 20}));
    EXPECT_EQ(box->hitRect, (t_rect{4, 4, 42, 16}));
    // Wider and taller than it asks for, as a line docked at the top is.
    place(box, {10, 10, 200, 40});
    struct Click {
        ui::Point at;
        bool checked;
    } clicks[] = {
        {{5, 10}, true},                        // on the box
        {{40, 5}, false},                       // on the end of the text
        {{42, 10}, false},                      // just right of the text
        {{100, 10}, false}, {{20, 16}, false},  // just below
        {{20, 15}, true},
    };
    Commands expected;
    for (const Click& c : clicks) {
        click(*box, c.at);
        expected.push_back({0xFFFE, 4});
        EXPECT_EQ(box->isChecked(), c.checked) << c.at.x << "," << c.at.y;
        EXPECT_EQ(host.commands, expected) << c.at.x << "," << c.at.y;
    }
    // Set by the program: nothing is sent.
    box->setChecked(false);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(host.commands.size(), expected.size());
}

}  // namespace
