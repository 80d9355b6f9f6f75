// The window system's own button and edit: their fixed sizes, what they
// tell their parent, and a password edit that never shows its text.
#include "toolkit/system_controls.h"

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

TEST_F(ControlTest, SystemButtonsAndEditsReportToTheirParent) {
    t_buttonStd& b = place(new t_buttonStd(1, u"浏览", 48, 20), {10, 10, 58, 30});
    t_edit& e = place(new t_edit(2, 64, 20), {10, 40, 74, 60});
    EXPECT_EQ(b.preferredSize(), (t_size{48, 20}));
    EXPECT_EQ(e.preferredSize(), (t_size{64, 20}));
    ASSERT_TRUE(uit::click_button(b.window));
    e.setText(u"C:\\文档");
    EXPECT_EQ(host.commands, (Commands{{0, 1}, {0x300, 2}}));
    EXPECT_EQ(e.getText(), u"C:\\文档");
}

TEST_F(ControlTest, APasswordEditHidesWhatItHolds) {
    // Two texts of the same length look the same in a password edit, and
    // different in a plain one.
    t_edit& p1 = place(new t_edit(1, 100, 20, ui::style::edit_password), {10, 10, 110, 30});
    t_edit& p2 = place(new t_edit(2, 100, 20, ui::style::edit_password), {10, 40, 110, 60});
    t_edit& t1 = place(new t_edit(3, 100, 20), {10, 70, 110, 90});
    t_edit& t2 = place(new t_edit(4, 100, 20), {10, 100, 110, 120});
    for (t_edit* e : {&p1, &t1}) e->setText(u"secret");
    for (t_edit* e : {&p2, &t2}) e->setText(u"passwd");
    EXPECT_EQ(p1.getText(), u"secret");
    uit::Picture pic = picture();
    auto same = [&](const t_edit& a, const t_edit& b) {
        t_rect ra = inHost(a), rb = inHost(b);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x)
                if (pic.at(ra.left + x, ra.top + y) != pic.at(rb.left + x, rb.top + y))
                    return false;
        return true;
    };
    EXPECT_TRUE(same(p1, p2));
    EXPECT_FALSE(same(t1, t2));
}

}  // namespace
