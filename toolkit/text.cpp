/*
 * Turns a style number into a colour and a font, and draws or measures text with them. The style
 * table names fonts by member pointer, and fonts() supplies the objects, creating them on the
 * first call. Drawing and measuring both select through applyTextStyle, so they agree on the font,
 * and both leave that style selected in the context.
 */
#include "toolkit/text.h"

#include <array>

namespace ui = plat::ui;

namespace {

constexpr ui::Colour black = 0x000000;
constexpr ui::Colour lightGrey = 0xE6E6E6;
constexpr ui::Colour blue = 0xFF0000;  // 0x00BBGGRR
constexpr ui::Colour grey = 0xA0A0A0;

struct Fonts {
    std::shared_ptr<ui::Font> body = createFont(12, false, false);
    std::shared_ptr<ui::Font> large = createFont(14, false, false);
    std::shared_ptr<ui::Font> small = createFont(10, false, false);
    std::shared_ptr<ui::Font> link = createFont(12, true, false);
    std::shared_ptr<ui::Font> bold = createFont(12, false, true);
};

const Fonts& fonts() {
    static const Fonts f;
    return f;
}

// The member pointer lets the table be a compile-time constant although the fonts exist only at
// run time.
struct Style {
    ui::Colour colour;
    std::shared_ptr<ui::Font> Fonts::*font;
};

// Indexed by the text_style numbers, so the order of the rows must follow them.
constexpr std::array<Style, text_style::count> styles = {{
    {black, &Fonts::small},
    {black, &Fonts::large},
    {black, &Fonts::body},
    {lightGrey, &Fonts::body},
    {blue, &Fonts::link},
    {black, &Fonts::bold},
    {grey, &Fonts::body},
}};

ui::Rect toUi(const t_rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

std::shared_ptr<ui::Font> createFont(int height, bool underline, bool bold) {
    ui::FontDesc d;
    d.face = u"宋体";
    d.height = height;
    d.underline = underline;
    d.bold = bold;
    return ui::create_font(d);
}

// A font of its own rather than fonts().body, so asking for it does not create the other styles'
// fonts.
const std::shared_ptr<ui::Font>& defaultFont() {
    static const std::shared_ptr<ui::Font> f = createFont(12, false, false);
    return f;
}

void applyTextStyle(ui::DrawContext& dc, int style) {
    if (style < 0 || style >= text_style::count) return;
    const Style& s = styles[style];
    dc.set_text_colour(s.colour);
    dc.set_font(fonts().*s.font);
}

void drawText(const t_rect& r, ui::DrawContext& dc, int style, std::u16string_view text,
              uint32_t format) {
    // The shadow has to come first, or it would cover the grey text.
    if (style == text_style::disabled) {
        t_rect shadow = r;
        offset(shadow, 1, 1);
        dc.set_text_colour(lightGrey);
        dc.set_font(fonts().body);
        dc.draw_text(toUi(shadow), text, format);
    }
    // An unknown style selects nothing, so the text is still drawn with the colour and font
    // already in the context.
    applyTextStyle(dc, style);
    dc.draw_text(toUi(r), text, format);
}

t_size measureText(ui::DrawContext& dc, int style, std::u16string_view text, uint32_t format) {
    applyTextStyle(dc, style);
    ui::Size s = dc.measure_text(text, format);
    return {s.cx, s.cy};
}
