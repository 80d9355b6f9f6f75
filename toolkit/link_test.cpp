// Links under real pointer events: plain black text that turns blue and
// underlined under the pointer, the blue of a link that is not plain, the
// grey of a disabled one, and the click.
#include "toolkit/link.h"

#include <algorithm>

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

// What the text in a rectangle of a picture is drawn with.
struct Ink {
    int bluest = 0;          // the largest excess of blue over red of any pixel
    int darkest = 255;       // the smallest brightest channel of any pixel
    int longestBlueRun = 0;  // the longest row of blue pixels: an underline
};

Ink inkIn(const uit::Picture& p, const t_rect& r) {
    Ink ink;
    for (int y = r.top; y < r.bottom; ++y) {
        int run = 0;
        for (int x = r.left; x < r.right; ++x) {
            ui::Colour c = p.at(x, y);
            int red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF;
            ink.bluest = std::max(ink.bluest, blue - red);
            ink.darkest = std::min(ink.darkest, std::max({red, green, blue}));
            run = blue - red > 150 ? run + 1 : 0;
            ink.longestBlueRun = std::max(ink.longestBlueRun, run);
        }
    }
    return ink;
}

TEST_F(ControlTest, ALinksTextShowsItsStateInItsColour) {
    TestPictures pictures;
    pictures.solidSkin(skin::face, ui::rgb(255, 255, 255));
    // "设备管理" is 48 by 12: at its preferred size the text has exactly its
    // one 12-pixel line, which must still show the underline.
    t_link& plain = place(new t_link(1, skin::none, true, u"设备管理"), {10, 10, 66, 26});
    t_link& blue = place(new t_link(2, skin::none, false, u"设备管理"), {10, 40, 66, 56});
    t_link& off = place(new t_link(3, skin::none, true, u"设备管理"), {10, 70, 66, 86});
    EXPECT_EQ(plain.preferredSize(), (t_size{56, 16}));
    ui::enable_window(off.window, false);
    // The text area: inside 4 pixels left and right, 2 above and below.
    auto text = [&](const t_link& l) {
        t_rect r = inHost(l);
        inflate(r, -4, -2);
        return r;
    };

    uit::Picture rest = picture();
    Ink p = inkIn(rest, text(plain)), b = inkIn(rest, text(blue)), d = inkIn(rest, text(off));
    EXPECT_LT(p.darkest, 80);  // black
    EXPECT_LT(p.bluest, 60);
    EXPECT_GT(b.bluest, 150);  // blue and underlined
    EXPECT_GE(b.longestBlueRun, 47);
    EXPECT_GT(d.darkest, 0x80);  // grey, nothing darker
    EXPECT_LT(d.darkest, 0xC0);
    EXPECT_LT(d.bluest, 30);

    // Under the pointer the plain link turns blue and underlined; the
    // disabled one takes no pointer and stays grey.
    mouse(plain, ui::msg::mouse_move, {20, 8});
    mouse(off, ui::msg::mouse_move, {20, 8});
    uit::Picture hovered = picture();
    p = inkIn(hovered, text(plain));
    EXPECT_GT(p.bluest, 150);
    EXPECT_GE(p.longestBlueRun, 47);
    EXPECT_LT(inkIn(hovered, text(off)).bluest, 30);
    // Leaving makes it plain again.
    mouse(plain, ui::msg::mouse_leave, {100, 8});
    EXPECT_LT(inkIn(picture(), text(plain)).bluest, 60);

    click(plain, {20, 8});
    click(off, {20, 8});
    EXPECT_EQ(host.commands, (Commands{{0, 1}}));
}

}  // namespace
