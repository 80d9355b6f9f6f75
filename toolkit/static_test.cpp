// Static texts: their background skin, or none so the parent shows through,
// and room for an icon and its text.
#include "toolkit/static.h"

#include <algorithm>

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;

namespace {

TEST_F(ControlTest, AStaticWithoutBackgroundShowsItsParentBehindItsText) {
    const ui::Colour face = ui::rgb(0x20, 0xA0, 0x60), sheet = ui::rgb(0xF0, 0xE0, 0x10);
    TestPictures pictures;
    pictures.solidSkin(skin::face, face);
    pictures.solidSkin(skin::sheet, sheet);
    t_static& clear = place(new t_static(-1, u"备份设备", skin::none), {10, 10, 90, 30});
    t_static& filled = place(new t_static(-1, u"备份设备", skin::sheet), {10, 40, 90, 60});
    EXPECT_EQ(colourAt(clear, {1, 1}), face);
    EXPECT_EQ(colourAt(clear, {78, 18}), face);
    EXPECT_EQ(colourAt(filled, {1, 1}), sheet);
    // The text is drawn over it.
    plat::ui::testing::Picture pic = picture();
    t_rect r = inHost(clear);
    int darkest = 255;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            darkest = std::min(darkest, int(pic.at(x, y) & 0xFF));
    EXPECT_LT(darkest, 0x20);
}

TEST_F(ControlTest, AStaticMakesRoomForItsIconAndTheGapAfterIt) {
    TestPictures pictures;
    std::u16string icon = pictures.picture("icon", 16, 16, [](int, int) { return 0x0000FF; });
    // Text 24 by 12 (two lines when it has a line break), plus 3 and 2 on
    // every side; an icon adds its width and the 4 pixels after it.
    struct Case {
        const char16_t* text;
        bool withIcon;
        t_size size;
    } cases[] = {
        {u"设备", false, {30, 16}},
        {u"设备\n设备", false, {30, 28}},
        {u"设备", true, {50, 20}},
    };
    for (const Case& c : cases) {
        t_static s(-1, c.text, skin::none, c.withIcon ? std::u16string_view(icon) : u"");
        EXPECT_EQ(s.preferredSize(), c.size) << c.withIcon;
    }
    // At that size the whole text shows, up to the last strokes of its last
    // character just inside the 3-pixel margin.
    t_static& s = place(new t_static(-1, u"设备", skin::none, icon), {10, 10, 60, 30});
    plat::ui::testing::Picture pic = picture();
    t_rect r = inHost(s);
    bool inkAtEnd = false;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.right - 6; x < r.right - 3; ++x) inkAtEnd |= (pic.at(x, y) & 0xFF) < 0x60;
    EXPECT_TRUE(inkAtEnd);
}

}  // namespace
