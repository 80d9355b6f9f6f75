/*
 * Checks the text styles by drawing into a context that records instead of painting. Recorder
 * keeps the colour and font last selected and stores them with each drawn text, so a test can see
 * what was in force at that moment. Sizes come from a real measuring context and depend on the
 * font mapping, which the last test requires before it compares widths.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolkit/look_test_env.h"

namespace ui = plat::ui;

namespace {

// Measures for real and remembers what each draw_text call was given.
class Recorder : public ui::DrawContext {
  public:
    // A snapshot: the font's description and the text are copied, so later selections do not alter
    // calls already recorded.
    struct Call {
        ui::Rect rect;
        ui::Colour colour;
        ui::FontDesc font;
        std::u16string text;
        uint32_t format;
    };
    std::vector<Call> calls;

    void fill_rect(ui::Rect, ui::Colour) override {}
    void frame_rect(ui::Rect, ui::Colour) override {}
    void line(int, int, int, int, ui::Colour) override {}
    void polygon(std::span<const ui::Point>, ui::Colour, ui::Colour) override {}
    void draw_bitmap(const ui::Bitmap&, ui::Rect, ui::Rect) override {}
    void blit(const ui::Bitmap&, ui::Rect, int, int) override {}
    // Passed on as well as remembered, because the real context needs the same font to measure
    // correctly.
    void set_font(const std::shared_ptr<ui::Font>& f) override {
        font_ = f;
        real_->set_font(f);
    }
    void set_text_colour(ui::Colour c) override { colour_ = c; }
    ui::Rect draw_text(ui::Rect r, std::u16string_view text, uint32_t format) override {
        // A call with calc_rect only asks for a size and draws nothing, so it is not counted.
        if (!(format & ui::dt::calc_rect))
            calls.push_back({r, colour_, font_->desc(), std::u16string(text), format});
        return real_->draw_text(r, text, format);
    }
    void check_box(ui::Rect, bool, bool) override {}
    void option_mark(ui::Rect, bool, bool) override {}
    void dropdown_arrow(ui::Rect, ui::Colour) override {}
    void push_clip(ui::Rect) override {}
    void pop_clip() override {}

  private:
    std::unique_ptr<ui::DrawContext> real_ = ui::measure_context();
    // Starts with a font so that draw_text can read its description even if no style was selected
    // before.
    std::shared_ptr<ui::Font> font_ = defaultFont();
    ui::Colour colour_ = 0;
};

TEST(TextStyles, EachStyleHasItsColourAndFont) {
    struct Case {
        int style;
        ui::Colour colour;
        int height;
        bool bold, underline;
    };
    const Case cases[] = {
        {text_style::small, 0x000000, 10, false, false},
        {text_style::large, 0x000000, 14, false, false},
        {text_style::body, 0x000000, 12, false, false},
        {text_style::light, 0xE6E6E6, 12, false, false},
        {text_style::link, 0xFF0000, 12, false, true},
        {text_style::bold, 0x000000, 12, true, false},
        {text_style::disabled, 0xA0A0A0, 12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A new recorder for each case, so a style that selected nothing could not pass on the
        // selection of the one before.
        Recorder rec;
        drawText({1, 2, 101, 22}, rec, c.style, u"沛洛备份", ui::dt::vcentre | ui::dt::single_line);
        // Must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(rec.calls.empty());
        // The last call is the text itself: the disabled style records its shadow first, the
        // others record one call.
        const Recorder::Call& last = rec.calls.back();
        EXPECT_EQ(last.colour, c.colour);
        EXPECT_EQ(last.font.face, u"宋体");
        EXPECT_EQ(last.font.height, c.height);
        EXPECT_EQ(last.font.bold, c.bold);
        EXPECT_EQ(last.font.underline, c.underline);
        EXPECT_EQ(last.rect, (ui::Rect{1, 2, 101, 22}));
        EXPECT_EQ(last.format, ui::dt::vcentre | ui::dt::single_line);
    }
}

TEST(TextStyles, DisabledTextIsEmbossedWithALightShadowBelowRight) {
    Recorder rec;
    drawText({10, 10, 110, 30}, rec, text_style::disabled, u"不可用", 0x25);
    // Fatal on a mismatch, because the lines below index both calls.
    ASSERT_EQ(rec.calls.size(), 2u);
    // The whole rectangle moves by one pixel, right and bottom edges included, so the shadow is
    // laid out just like the text above it.
    EXPECT_EQ(rec.calls[0].rect, (ui::Rect{11, 11, 111, 31}));
    EXPECT_EQ(rec.calls[0].colour, 0xE6E6E6u);
    EXPECT_EQ(rec.calls[0].font.height, 12);
    EXPECT_EQ(rec.calls[1].rect, (ui::Rect{10, 10, 110, 30}));
    EXPECT_EQ(rec.calls[1].colour, 0xA0A0A0u);
    // Every other style draws once.
    rec.calls.clear();
    drawText({10, 10, 110, 30}, rec, text_style::body, u"可用", 0x25);
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST(TextStyles, AStyleOutOfRangeKeepsWhatWasSelected) {
    Recorder rec;
    applyTextStyle(rec, text_style::link);
    // 7 and -1 lie just outside the valid range on either side. Both texts are still drawn, in the
    // blue underlined font that the link style left selected.
    drawText({0, 0, 50, 20}, rec, 7, u"x", 0);
    drawText({0, 0, 50, 20}, rec, -1, u"y", 0);
    ASSERT_EQ(rec.calls.size(), 2u);
    for (const Recorder::Call& c : rec.calls) {
        EXPECT_EQ(c.colour, 0xFF0000u);
        EXPECT_TRUE(c.font.underline);
    }
}

TEST(TextStyles, MeasuresCellHeightsAndTheMappedFacesWidths) {
    // The widths below hold only for the mapped face; without the mapping the test ends here with
    // a hint at the file it needs.
    ASSERT_TRUE(LookEnvironment::mapped) << "pellomar-fonts.conf beside the test program";
    auto dc = ui::measure_context();
    const uint32_t line = ui::dt::single_line;
    // The Song face maps "宋体" with full-width Chinese and half-width Latin
    // letters, as the windows were laid out for.
    EXPECT_EQ(measureText(*dc, text_style::body, u"沛洛备份", line), (t_size{48, 12}));
    // Nine characters, the space included, at half of 12 pixels each make 54; the four Chinese
    // ones above take the full 12 each and make 48.
    EXPECT_EQ(measureText(*dc, text_style::body, u"Backup 12", line), (t_size{54, 12}));
    EXPECT_EQ(measureText(*dc, text_style::small, u"沛洛", line).cy, 10);
    EXPECT_EQ(measureText(*dc, text_style::large, u"沛洛", line), (t_size{28, 14}));
    // Line breaks count unless the format asks for a single line.
    EXPECT_EQ(measureText(*dc, text_style::body, u"沛洛\n备份", 0), (t_size{24, 24}));
    // Only the height is compared: with a single line the break adds no second row of 12 pixels.
    EXPECT_EQ(measureText(*dc, text_style::body, u"沛洛\n备份", line).cy, 12);
    EXPECT_EQ(measureText(*dc, text_style::body, u"", line).cx, 0);
}

}  // namespace
