#include "toolkit/static.h"

#include <algorithm>

#include "toolkit/text.h"

namespace ui = plat::ui;

t_static::t_static(int id, std::u16string_view title, int backgroundSkin, std::u16string_view icon)
    : t_control(id), icon(icon, false), backgroundSkin(backgroundSkin) {
    this->title = t_str(title);
}

t_size t_static::preferredSize() {
    t_size s = titleSize();
    if (icon.loaded()) {
        // Room for the 4 pixels paint leaves after the icon: with only one,
        // as first drawn up, the text's last 3 pixels were cut off.
        s.cx += icon.size().cx + 4;
        s.cy = std::max(s.cy, icon.size().cy);
    }
    addToSize(s, 6, 4);
    return s;
}

void t_static::paint(ui::DrawContext& dc) {
    t_rect r = clientRect();
    drawSkin(r, dc, backgroundSkin);
    inflate(r, -3, -2);
    if (icon.loaded()) icon.draw(dc, cutPiece(r, side::left, icon.size(), false, 4).rect);
    drawText(r, dc, text_style::body, title, ui::dt::vcentre | ui::dt::single_line);
}
