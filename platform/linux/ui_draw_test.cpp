// The drawing context on an image: bitmaps copied on whole pixels without
// bleeding, masked bitmaps, text measured and placed with the format bits,
// colours in the 0x00BBGGRR order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_testing.h"
#include "tests/support/test_env.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

const ui::Colour red = ui::rgb(255, 0, 0), blue = ui::rgb(0, 0, 255),
                 white = ui::rgb(255, 255, 255);
const ui::Colour grey = ui::rgb(128, 128, 128), black = 0;

// A 24-bit BMP file of the pixels, rows from the top.
std::string writeBmp(const std::string& name, const std::vector<std::vector<ui::Colour>>& rows) {
    static const pm::test::TempDir dir;  // removed with the pictures at exit
    std::string path = dir.host() + "/" + name;
    int h = (int)rows.size(), w = (int)rows[0].size(), stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> f(54 + stride * h, 0);
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, (uint32_t)f.size());
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ui::Colour c = rows[h - 1 - y][x];
            unsigned char* p = &f[54 + y * stride + x * 3];
            p[0] = (c >> 16) & 0xFF;  // blue
            p[1] = (c >> 8) & 0xFF;
            p[2] = c & 0xFF;
        }
    std::ofstream(path, std::ios::binary).write((const char*)f.data(), f.size());
    return path;
}

// The box around every pixel that is not the background.
ui::Rect ink(uit::Canvas& c, int w, int h, ui::Colour background = white) {
    ui::Rect r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (c.pixel(x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

TEST(DrawContext, StretchedBitmapPartsNeverBleedAcrossTheirEdges) {
    // Left half red, right half blue: each half stretched on its own stays
    // one colour to its last pixel, as nine-slice skins need.
    std::vector<std::vector<ui::Colour>> rows(8, std::vector<ui::Colour>(8, red));
    for (auto& row : rows)
        for (int x = 4; x < 8; ++x) row[x] = blue;
    auto bmp = ui::load_bitmap(writeBmp("halves.bmp", rows), false);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->size(), (ui::Size{8, 8}));
    auto c = uit::canvas(100, 40);
    c->dc().draw_bitmap(*bmp, {0, 0, 37, 40}, {0, 0, 4, 8});
    c->dc().draw_bitmap(*bmp, {37, 0, 100, 40}, {4, 0, 8, 8});
    for (int y = 0; y < 40; y += 3) {
        for (int x = 0; x < 37; ++x) ASSERT_EQ(c->pixel(x, y), red) << x << "," << y;
        for (int x = 37; x < 100; ++x) ASSERT_EQ(c->pixel(x, y), blue) << x << "," << y;
    }
    // Nearest neighbour: a 2x2 checker tripled gives 3x3 blocks, no blending.
    auto checker = ui::load_bitmap(writeBmp("checker.bmp", {{red, blue}, {blue, red}}), false);
    ASSERT_TRUE(checker);
    auto d = uit::canvas(6, 6);
    d->dc().draw_bitmap(*checker, {0, 0, 6, 6}, {0, 0, 2, 2});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(d->pixel(x, y), ((x / 3 + y / 3) % 2) ? blue : red);
}

TEST(DrawContext, UnscaledCopiesShowOnlyTheBitmapsOwnArea) {
    auto bmp = ui::load_bitmap(writeBmp("small.bmp", {{red, red}, {blue, blue}}), false);
    ASSERT_TRUE(bmp);
    auto c = uit::canvas(10, 10);
    c->dc().blit(*bmp, {3, 3, 10, 10}, 0, 0);
    EXPECT_EQ(ink(*c, 10, 10), (ui::Rect{3, 3, 5, 5}));
    EXPECT_EQ(c->pixel(3, 3), red);
    EXPECT_EQ(c->pixel(4, 4), blue);
    // From the bottom row of the bitmap (bottom-aligned drawing).
    auto d = uit::canvas(10, 10);
    d->dc().blit(*bmp, {0, 0, 2, 1}, 0, 1);
    EXPECT_EQ(d->pixel(0, 0), blue);
    EXPECT_EQ(ink(*d, 10, 10), (ui::Rect{0, 0, 2, 1}));
}

TEST(DrawContext, MaskedBitmapsShowTheBackgroundWhereTheMaskIsWhite) {
    // Picture over mask: the mask's white keeps the background.
    auto bmp = ui::load_bitmap(writeBmp("masked.bmp", {{red, blue}, {black, white}}), true);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->size(), (ui::Size{2, 1}));
    auto c = uit::canvas(2, 1);
    c->dc().fill_rect({0, 0, 2, 1}, grey);
    c->dc().blit(*bmp, {0, 0, 2, 1}, 0, 0);
    EXPECT_EQ(c->pixel(0, 0), red);
    EXPECT_EQ(c->pixel(1, 0), grey);
    EXPECT_FALSE(ui::load_bitmap("/nonexistent/RT_Face.bmp", false));
}

TEST(DrawContext, ShapesLandOnWholePixelsInTheGivenColour) {
    auto c = uit::canvas(20, 20);
    c->dc().fill_rect({2, 3, 5, 7}, ui::rgb(1, 2, 3));
    EXPECT_EQ(ink(*c, 20, 20), (ui::Rect{2, 3, 5, 7}));
    EXPECT_EQ(c->pixel(2, 3), ui::rgb(1, 2, 3));
    auto d = uit::canvas(20, 20);
    d->dc().frame_rect({1, 1, 6, 6}, red);
    EXPECT_EQ(d->pixel(1, 1), red);
    EXPECT_EQ(d->pixel(5, 5), red);
    EXPECT_EQ(d->pixel(3, 3), white);
    d->dc().line(10, 2, 15, 2, blue);  // the end point is left out
    EXPECT_EQ(d->pixel(14, 2), blue);
    EXPECT_EQ(d->pixel(15, 2), white);
    // The drop-down's triangle stays inside its 5x5 piece.
    auto e = uit::canvas(20, 20);
    e->dc().dropdown_arrow({5, 5, 10, 10}, black);
    ui::Rect t = ink(*e, 20, 20);
    EXPECT_GE(t.left, 5);
    EXPECT_LE(t.right, 10);
    EXPECT_EQ(t.top, 7);
    EXPECT_LE(t.bottom, 10);
    // Check and option marks fill their piece and nothing outside it.
    for (bool checked : {false, true}) {
        auto f = uit::canvas(30, 30);
        f->dc().fill_rect({0, 0, 30, 30}, grey);
        f->dc().check_box({9, 9, 21, 21}, checked, true);
        f->dc().option_mark({0, 0, 8, 8}, checked, true);
        EXPECT_EQ(ink(*f, 30, 30, grey).right, 21);
        EXPECT_EQ(f->pixel(21, 15), grey);
        bool tick = false;
        for (int y = 11; y < 19; ++y)
            for (int x = 11; x < 19; ++x) tick |= (f->pixel(x, y) & 0xFF) < 100;
        EXPECT_EQ(tick, checked);
    }
}

TEST(DrawContext, TextIsMeasuredInLinesOfTheFontsHeight) {
    auto c = uit::canvas(200, 100);
    ui::DrawContext& dc = c->dc();
    ui::Size one = dc.measure_text(u"沛洛备份", ui::dt::single_line);
    EXPECT_EQ(one.cy, 12);
    EXPECT_GE(one.cx, 44);  // four full-width characters of 12 pixels
    EXPECT_LE(one.cx, 52);
    EXPECT_EQ(dc.measure_text(u"沛洛\n备份", 0).cy, 24);
    EXPECT_EQ(dc.measure_text(u"沛洛\r\n备份", 0).cy, 24);
    EXPECT_EQ(dc.measure_text(u"沛洛\n备份", ui::dt::single_line).cy, 12);
    // "&" marks a mnemonic and takes no room; "&&" shows one "&".
    EXPECT_EQ(dc.measure_text(u"&Open", 0), dc.measure_text(u"Open", 0));
    EXPECT_EQ(dc.measure_text(u"a&&b", 0), dc.measure_text(u"a&b", ui::dt::no_prefix));
    EXPECT_EQ(dc.measure_text(u"", ui::dt::single_line).cx, 0);
    // Breaking words keeps within the width and adds lines.
    ui::Rect wrapped = dc.draw_text({0, 0, 60, 0}, u"沛洛备份沛洛备份沛洛备份",
                                    ui::dt::word_break | ui::dt::calc_rect);
    EXPECT_LE(wrapped.width(), 60);
    EXPECT_GE(wrapped.height(), 36);
    dc.set_font(ui::create_font({u"宋体", 14, false, false}));
    EXPECT_EQ(dc.measure_text(u"沛洛", ui::dt::single_line).cy, 14);
}

TEST(DrawContext, TextIsPlacedByTheFormatBitsInTheGivenColour) {
    struct Case {
        uint32_t format;
        int centreX, centreY;  // where the ink's centre should be, within 2 pixels
    } cases[] = {
        {ui::dt::single_line | ui::dt::centre | ui::dt::vcentre, 100, 30},
        {ui::dt::single_line | ui::dt::vcentre, 12, 30},
        {ui::dt::single_line | ui::dt::right | ui::dt::bottom, 188, 54},
    };
    for (const Case& k : cases) {
        auto c = uit::canvas(200, 60);
        c->dc().set_text_colour(0x0000FF);  // red in 0x00BBGGRR
        c->dc().draw_text({0, 0, 200, 60}, u"备份", k.format);
        ui::Rect r = ink(*c, 200, 60);
        ASSERT_LT(r.left, r.right) << k.format;
        EXPECT_NEAR((r.left + r.right) / 2.0, k.centreX, 2.5) << k.format;
        EXPECT_NEAR((r.top + r.bottom) / 2.0, k.centreY, 2.5) << k.format;
        bool someRed = false;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                ui::Colour p = c->pixel(x, y);
                if (p != white) {
                    EXPECT_GT(p & 0xFF, (p >> 16) & 0xFF);  // red over blue
                    someRed |= (p & 0xFF) > 200 && ((p >> 8) & 0xFF) < 100;
                }
            }
        EXPECT_TRUE(someRed);
    }
    // Clipped to the rectangle unless told otherwise.
    auto c = uit::canvas(100, 30);
    c->dc().draw_text({0, 0, 20, 30}, u"沛洛备份沛洛备份", ui::dt::single_line);
    EXPECT_LE(ink(*c, 100, 30).right, 20);
}

// The longest run of pixels in the colour's neighbourhood on row y, within
// [from, to).
int longestRun(uit::Canvas& c, int y, int from, int to, ui::Colour colour) {
    int best = 0, run = 0;
    for (int x = from; x < to; ++x) {
        ui::Colour p = c.pixel(x, y);
        bool near = true;
        for (int shift : {0, 8, 16})
            near &= std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)) < 60;
        run = near ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

// A link's text area is exactly one 12-pixel line: its underline must be
// inside that cell, not on the row below it, where the clip would lose it.
TEST(DrawContext, UnderlinesStayInsideTheTextCell) {
    const ui::Colour linkBlue = 0xFF0000;
    for (int height : {10, 12, 14}) {
        auto c = uit::canvas(140, 40);
        ui::DrawContext& dc = c->dc();
        dc.set_font(ui::create_font({u"宋体", height, false, true}));
        dc.set_text_colour(linkBlue);
        int width = dc.measure_text(u"设备管理", ui::dt::single_line).cx;
        ui::Rect cell{10, 10, 130, 10 + height};
        dc.draw_text(cell, u"设备管理", ui::dt::single_line | ui::dt::vcentre);
        EXPECT_LE(ink(*c, 140, 40).bottom, cell.bottom) << height;
        int longest = 0;
        for (int y = cell.top; y < cell.bottom; ++y)
            longest = std::max(longest, longestRun(*c, y, 0, 140, linkBlue));
        EXPECT_GE(longest, width - 1) << height;  // the whole text is underlined
    }
    // A mnemonic underlines its one character, inside the cell too.
    auto c = uit::canvas(140, 40);
    ui::DrawContext& dc = c->dc();
    int before = dc.measure_text(u"打开(", ui::dt::single_line).cx;
    int after = dc.measure_text(u"打开(O", ui::dt::single_line).cx;
    dc.draw_text({10, 10, 130, 22}, u"打开(&O)", ui::dt::single_line | ui::dt::vcentre);
    int longest = 0;
    for (int y = 10; y < 22; ++y)
        longest = std::max(longest, longestRun(*c, y, 10 + before, 10 + after, black));
    EXPECT_GE(longest, after - before - 1);
}

}  // namespace
