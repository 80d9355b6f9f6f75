/*
 * Arranges controls in two passes that have to agree. Preferred sizes are summed upwards from
 * controls through items and lines to the manager, and layout then cuts the given rectangle
 * downwards in the same order and with the same border. Sizes are asked for again on each layout,
 * so a change of visibility takes effect there. A change to the order or border in one pass needs
 * the same change in the other.
 */
#include "toolkit/layout_manager.h"

namespace {

// The space of a line or manager is its rectangle less a one-pixel border.
constexpr int border = 1;

}  // namespace

t_size t_layoutManager::t_line::t_item::preferredSize() const {
    if (!control || !control->visible) return {0, 0};
    return control->preferredSize();
}

t_size t_layoutManager::t_line::preferredSize() const {
    t_size total;
    for (const auto& item : items) accumulate(total, item->side, item->preferredSize(), 0);
    if (lineControl && lineControl->visible)
        accumulate(total, side::centre, lineControl->preferredSize(), 0);
    addToSize(total, 2 * border, 2 * border);
    return total;
}

void t_layoutManager::t_line::layout(const t_rect& r) {
    rect = r;
    t_rect remaining = r;
    inflate(remaining, -border, -border);
    for (const auto& item : items) {
        // With fill, only the size along the docking axis matters; an item of size (0, 0) takes no
        // room from the next.
        t_piece piece = cutPiece(remaining, item->side, item->preferredSize(), true, 0);
        if (item->control) item->control->move(piece.rect);
    }
    if (lineControl) lineControl->move(remaining);
}

t_layoutManager::t_line* t_layoutManager::addLine(int side, t_control* lineControl) {
    lines.push_back(std::make_unique<t_line>(side, lineControl));
    // The line lives on the heap, so this pointer stays valid when the vector grows.
    currentLine = lines.back().get();
    return currentLine;
}

void t_layoutManager::addItem(int side, t_control* control) {
    if (!currentLine) {
        // The control was handed over with the call, so nobody else would delete it.
        delete control;
        return;
    }
    currentLine->items.push_back(std::make_unique<t_line::t_item>(side, control));
}

t_result t_layoutManager::create(t_errorChain& chain) {
    for (const auto& line : lines) {
        for (const auto& item : line->items) {
            // Must come before the call through the pointer below. Controls created earlier in the
            // loop stay created after a failure.
            if (!item->control) {
                chain.addLine(u"LayoutManager::Line::Item 无效的窗口句柄");
                return failure();
            }
            if (failed(item->control->create(chain, owner))) return failure();
        }
        if (line->lineControl && failed(line->lineControl->create(chain, owner))) return failure();
    }
    if (areaControl && failed(areaControl->create(chain, owner))) return failure();
    return success();
}

t_size t_layoutManager::preferredSize() const {
    t_size total;
    for (const auto& line : lines) accumulate(total, line->side, line->preferredSize(), 0);
    // The area control counts even while hidden.
    if (areaControl) accumulate(total, side::centre, areaControl->preferredSize(), 0);
    addToSize(total, 2 * border, 2 * border);
    return total;
}

void t_layoutManager::layout(const t_rect& r) {
    rect = r;
    t_rect remaining = r;
    inflate(remaining, -border, -border);
    for (const auto& line : lines) {
        t_piece piece = cutPiece(remaining, line->side, line->preferredSize(), true, 0);
        line->layout(piece.rect);
    }
    if (areaControl) {
        // The second inset lines the area control up with the items, which sit inside both the
        // manager's and their line's border.
        inflate(remaining, -border, -border);
        areaControl->move(remaining);
    }
}
