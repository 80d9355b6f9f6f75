// Skins drawn on a real drawing context and read back pixel by pixel, from
// pictures written as BMP files into the "image" folder beside the test.
#include "toolkit/skin.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui_testing.h"
#include "toolkit/look_test_env.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

constexpr ui::Colour white = 0xFFFFFF;

class Skins : public ::testing::Test {
  protected:
    std::u16string picture(const std::string& name, int w, int h,
                           const std::function<ui::Colour(int, int)>& pixel) {
        return pictures.picture(name, w, h, pixel);
    }
    std::u16string file(const std::string& name, const std::string& bytes) {
        return pictures.file(name, bytes);
    }
    TestPictures pictures;
};

// Nine solid cells: the corners 4 by 4, the middle row and column as wide as
// what is left of the picture.
ui::Colour cellColour(int col, int row) {
    return 0x102030u * uint32_t(row * 3 + col + 1) & 0xFFFFFF;
}
std::function<ui::Colour(int, int)> nineCells(int w, int h) {
    return [=](int x, int y) {
        int col = x < 4 ? 0 : x >= w - 4 ? 2 : 1;
        int row = y < 4 ? 0 : y >= h - 4 ? 2 : 1;
        return cellColour(col, row);
    };
}

// What a nine-slice of such a picture must show at (x, y), white outside r.
ui::Colour expectedNineSlice(const t_rect& r, int x, int y, bool middleEmpty) {
    if (!contains(r, x, y)) return white;
    int col = x < r.left + 4 ? 0 : x >= r.right - 4 ? 2 : 1;
    int row = y < r.top + 4 ? 0 : y >= r.bottom - 4 ? 2 : 1;
    if (middleEmpty && (col == 1 || row == 1)) return white;
    return cellColour(col, row);
}

TEST_F(Skins, NineSliceKeepsCornersAndStretchesEdgesWithoutBleeding) {
    t_skinBitmap b(picture("nine", 12, 12, nineCells(12, 12)), false);
    ASSERT_TRUE(b.loaded());
    EXPECT_EQ(b.size(), (t_size{12, 12}));
    auto canvas = uit::canvas(120, 50);
    t_rect r{10, 10, 110, 40};
    drawNineSlice(*b.bitmap(), canvas->dc(), r);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(canvas->pixel(x, y), expectedNineSlice(r, x, y, false)) << x << "," << y;
}

TEST_F(Skins, AnEightPixelSkinShowsOnlyItsCorners) {
    // Its edge and centre cells are empty: there is nothing to stretch.
    t_skinBitmap b(picture("eight", 8, 8, nineCells(8, 8)), false);
    auto canvas = uit::canvas(110, 40);
    t_rect r{5, 5, 105, 35};
    drawNineSlice(*b.bitmap(), canvas->dc(), r);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 110; ++x)
            ASSERT_EQ(canvas->pixel(x, y), expectedNineSlice(r, x, y, true)) << x << "," << y;
}

TEST_F(Skins, ARectangleNarrowerThanTheMarginsGetsOverlappingCorners) {
    t_skinBitmap b(picture("narrow", 12, 12, nineCells(12, 12)), false);
    auto canvas = uit::canvas(10, 10);
    drawNineSlice(*b.bitmap(), canvas->dc(), {0, 0, 6, 6});
    // The right and bottom cells are drawn last and win where they overlap.
    EXPECT_EQ(canvas->pixel(0, 0), cellColour(0, 0));
    EXPECT_EQ(canvas->pixel(1, 1), cellColour(0, 0));
    EXPECT_EQ(canvas->pixel(2, 0), cellColour(2, 0));
    EXPECT_EQ(canvas->pixel(0, 2), cellColour(0, 2));
    EXPECT_EQ(canvas->pixel(5, 5), cellColour(2, 2));
    EXPECT_EQ(canvas->pixel(6, 6), white);
}

TEST_F(Skins, ThePanelSkinIsUnscaledAndAnchoredBottomLeft) {
    // Quadrants of 10 by 10.
    auto quadrant = [](int x, int y) {
        const ui::Colour colours[4] = {0x400000, 0x004000, 0x000040, 0x404040};
        return colours[(x >= 10) + 2 * (y >= 10)];
    };
    pictures.skin(skin::panel, picture("panel", 20, 20, quadrant));
    auto canvas = uit::canvas(40, 20);
    // Wider than the picture: only the picture's width is drawn.
    drawSkin({2, 3, 32, 13}, canvas->dc(), skin::panel);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            ui::Colour want = white;
            if (x >= 2 && x < 22 && y >= 3 && y < 13) want = quadrant(x - 2, y - 3 + 10);
            ASSERT_EQ(canvas->pixel(x, y), want) << x << "," << y;
        }
}

TEST_F(Skins, EveryOtherSkinIsANineSliceAndNumbersOutsideTheTenDrawNothing) {
    std::u16string name = picture("any", 12, 12, nineCells(12, 12));
    t_rect r{3, 3, 57, 27};
    for (int n = skin::face; n <= skin::hilight; ++n) {
        if (n == skin::panel) continue;
        SCOPED_TRACE(n);
        ASSERT_NE(skinBitmap(n), nullptr);
        pictures.skin(n, name);
        auto canvas = uit::canvas(60, 30);
        drawSkin(r, canvas->dc(), n);
        pictures.skin(n, u"");
        // Without a picture a skin draws nothing: the window stays as it was.
        drawSkin(r, canvas->dc(), n);
        for (int y = 0; y < 30; y += 1)
            for (int x = 0; x < 60; x += 1)
                ASSERT_EQ(canvas->pixel(x, y), expectedNineSlice(r, x, y, false));
    }
    EXPECT_EQ(skinBitmap(0), nullptr);
    EXPECT_EQ(skinBitmap(11), nullptr);
    auto canvas = uit::canvas(20, 20);
    for (int n : {0, -1, 11, 100}) drawSkin({0, 0, 20, 20}, canvas->dc(), n);
    EXPECT_EQ(canvas->pixel(10, 10), white);
}

TEST_F(Skins, AMaskedIconIsHalfItsFileAndLetsTheBackgroundShowAroundIt) {
    // Top half the picture (green), bottom half the mask: black inside a
    // diamond where the picture shows, white around it.
    auto inside = [](int x, int y) { return std::abs(x - 8) + std::abs(y - 8) < 6; };
    t_skinBitmap icon(picture("icon", 16, 32,
                              [&](int x, int y) -> ui::Colour {
                                  if (y < 16) return inside(x, y) ? 0x00C000 : 0x000000;
                                  return inside(x, y - 16) ? 0x000000 : 0xFFFFFF;
                              }),
                      true);
    ASSERT_TRUE(icon.loaded());
    EXPECT_TRUE(icon.masked());
    EXPECT_EQ(icon.size(), (t_size{16, 16}));
    auto canvas = uit::canvas(40, 40);
    canvas->dc().fill_rect({0, 0, 40, 40}, 0x0000FF);
    // A larger rectangle still shows the icon once, unscaled, at its top left.
    icon.draw(canvas->dc(), {4, 4, 40, 40});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            bool onIcon = x >= 4 && x < 20 && y >= 4 && y < 20 && inside(x - 4, y - 4);
            ASSERT_EQ(canvas->pixel(x, y), onIcon ? 0x00C000u : 0x0000FFu) << x << "," << y;
        }
}

TEST_F(Skins, AMissingPictureLeavesAnEmptyBitmapThatDrawsNothing) {
    for (std::u16string_view name : {u"no-such-picture.bmp", u""}) {
        t_skinBitmap b(name, true);
        EXPECT_FALSE(b.loaded());
        EXPECT_EQ(b.size(), (t_size{0, 0}));
        auto canvas = uit::canvas(10, 10);
        b.draw(canvas->dc(), {0, 0, 10, 10});
        EXPECT_EQ(canvas->pixel(5, 5), white);
    }
    // An unreadable file is no different from a missing one.
    t_skinBitmap b(file("garbage", "BM not a picture"), false);
    EXPECT_FALSE(b.loaded());
    EXPECT_EQ(b.size(), (t_size{0, 0}));
}

}  // namespace
