/*
 * Measures, draws and hit-tests a stack of options through one set of rectangles: preferredSize
 * stores them, paint and onMouse read them. An option added later is not drawn until preferredSize
 * runs again.
 */
#include "toolkit/option.h"

#include <algorithm>

#include "toolkit/checkbox.h"
#include "toolkit/skin.h"

namespace ui = plat::ui;

int t_option::addOption(std::u16string_view text) {
    options.push_back(std::make_unique<t_item>(text));
    return int(options.size()) - 1;
}

void t_option::select(int index) {
    selectedIndex = index >= 0 && index < int(options.size()) ? index : -1;
    ui::invalidate(window);
}

t_size t_option::preferredSize() {
    int y = 4, widest = 8;
    for (const std::unique_ptr<t_item>& o : options) {
        o->hitRect = markHitRect(o->text, 4, y);
        widest = std::max(widest, o->hitRect.right);
        // Three options 12 high start at 4, 20 and 36 and leave y at 52, the gap after the last
        // included.
        y = o->hitRect.bottom + 4;
    }
    return {widest, y};
}

void t_option::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skinNumber);
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i]->hitRect != t_rect{})
            drawMarkAndText(dc, options[i]->hitRect, options[i]->text, true,
                            int(i) == selectedIndex);
}

bool t_option::onMouse(uint32_t message, const ui::Point& p, uintptr_t) {
    if (message != ui::msg::left_up) return true;
    auto hit = std::find_if(options.begin(), options.end(), [&](const std::unique_ptr<t_item>& o) {
        return contains(o->hitRect, p.x, p.y);
    });
    int index = int(hit - options.begin());
    // On a miss index equals the number of options, which select would turn into -1; testing hit
    // keeps the choice.
    if (hit != options.end() && index != selectedIndex) select(index);
    notify(notification::selected);
    return true;
}
