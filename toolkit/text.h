// The toolkit's fonts and its seven text styles. Every control draws and
// measures its text through a style number, so the whole program shares one
// face ("宋体", mapped to an installed face by the shipped font mapping) at
// three sizes and a handful of colours. The fonts are made on first use and
// live until the program ends. UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/ui.h"
#include "toolkit/geometry.h"

namespace text_style {
constexpr int small = 0;     // black, 10 px
constexpr int large = 1;     // black, 14 px
constexpr int body = 2;      // black, 12 px: normal control text
constexpr int light = 3;     // light grey 0xE6E6E6, 12 px
constexpr int link = 4;      // blue, 12 px underlined
constexpr int bold = 5;      // black, 12 px bold: wizard page titles
constexpr int disabled = 6;  // grey 0xA0A0A0, 12 px, drawn embossed
constexpr int count = 7;
}  // namespace text_style

// "宋体" at the given pixel height.
std::shared_ptr<plat::ui::Font> createFont(int height, bool underline, bool bold);

// The font every toolkit window starts with: 12 px, normal.
const std::shared_ptr<plat::ui::Font>& defaultFont();

// Selects the style's colour and font; numbers outside 0..6 change nothing.
void applyTextStyle(plat::ui::DrawContext& dc, int style);

// Draws with the format bits of plat::ui::dt. The disabled style first draws
// the text in light grey one pixel right and down, then in grey on top, so
// it looks pressed into the surface.
void drawText(const t_rect& r, plat::ui::DrawContext& dc, int style, std::u16string_view text,
              uint32_t format);

// The size the text needs in the style: drawn with format | dt::calc_rect
// into an empty rectangle. Line breaks count unless dt::single_line is set.
t_size measureText(plat::ui::DrawContext& dc, int style, std::u16string_view text, uint32_t format);
