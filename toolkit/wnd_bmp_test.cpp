// A picture that can be clicked when it has an id.
#include "toolkit/wnd_bmp.h"

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;

namespace {

TEST_F(ControlTest, APictureShowsUnscaledAndClicksWithItsId) {
    TestPictures pictures;
    std::u16string logo =
        pictures.picture("logo", 30, 20, [](int x, int) { return x < 15 ? 0x0000FF : 0xFF0000; });
    t_wndBmp& pic = place(new t_wndBmp(logo, 20), {10, 10, 60, 40});
    EXPECT_EQ(pic.preferredSize(), (t_size{30, 20}));
    EXPECT_EQ(colourAt(pic, {14, 19}), 0x0000FFu);
    EXPECT_EQ(colourAt(pic, {15, 0}), 0xFF0000u);
    EXPECT_NE(colourAt(pic, {30, 5}), 0xFF0000u);  // not stretched
    click(pic, {5, 5});
    EXPECT_EQ(host.commands, (Commands{{0, 20}}));
}

}  // namespace
