// The progress bar's filled share: none without a total, never past the end.
#include "toolkit/progress.h"

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;

namespace {

TEST_F(ControlTest, AProgressBarFillsItsShareAndStopsAtTheTotal) {
    const ui::Colour trough = ui::rgb(0xFF, 0xFF, 0xFF), fill = ui::rgb(0x20, 0x60, 0xD0);
    TestPictures pictures;
    pictures.solidSkin(skin::edit, trough);
    pictures.solidSkin(skin::hilight, fill);
    t_progress& p = place(new t_progress(102, 10), {10, 10, 112, 20});
    EXPECT_EQ(p.preferredSize(), (t_size{102, 10}));
    // The bar is 100 pixels inside a one-pixel border of the trough.
    struct Case {
        int total, position, kept;
        int lastFilled;  // -1: nothing filled
    } cases[] = {
        {0, 0, 0, -1},   // without a total, only the trough
        {0, 50, 0, -1},  // a position past a total of 0 is 0
        {1000, 0, 0, -1},
        {1000, 620, 620, 62},  // pixels 1..62 of the trough
        {1000, 5000, 1000, 100},
        {1000, -50, -50, -1},                      // below the start: nothing, not a stray corner
        {2000000000, 1500000000, 1500000000, 75},  // no overflow on the way
    };
    for (const Case& c : cases) {
        p.setTotal(c.total);
        p.setPosition(c.position);
        EXPECT_EQ(p.position, c.kept) << c.position;
        plat::ui::testing::Picture pic = picture();
        t_rect r = inHost(p);
        int last = -1;
        for (int x = 0; x < 102; ++x)
            if (pic.at(r.left + x, r.top + 5) == fill) last = x;
        EXPECT_EQ(last, c.lastFilled) << c.total << " " << c.position;
        EXPECT_EQ(pic.at(r.left, r.top + 5), trough);
    }
}

}  // namespace
