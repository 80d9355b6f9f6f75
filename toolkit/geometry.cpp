/*
 * Does the rectangle arithmetic that docking rests on. cutPiece takes strips off a remaining
 * rectangle one after another, while accumulate adds up sizes by the same sides, giving the total
 * such strips need. Rectangles are changed in place and not clamped, so one that is cut too far
 * turns inside out.
 */
#include "toolkit/geometry.h"

#include <algorithm>

void inflate(t_rect& r, int dx, int dy) {
    r.left -= dx;
    r.right += dx;
    r.top -= dy;
    r.bottom += dy;
}

void offset(t_rect& r, int dx, int dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

void setSize(t_rect& r, int cx, int cy) {
    r.right = r.left + cx;
    r.bottom = r.top + cy;
}

t_size sizeOf(const t_rect& r) {
    return {r.right - r.left, r.bottom - r.top};
}

bool contains(const t_rect& r, int x, int y) {
    // The right and bottom edges lie outside, so rectangles that touch never share a point and an
    // empty one contains none.
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
}

// The edge moves even when the result is false, which means that the rectangle is now inside out
// or that the side is none of these four. A width or height of exactly zero still gives true.
bool shrinkSide(t_rect& r, int s, int n) {
    switch (s) {
        case side::left:
            r.left += n;
            return r.left <= r.right;
        case side::right:
            r.right -= n;
            return r.left <= r.right;
        case side::top:
            r.top += n;
            return r.top <= r.bottom;
        case side::bottom:
            r.bottom -= n;
            return r.top <= r.bottom;
        default:
            return false;
    }
}

void growSide(t_rect& r, int s, int n, t_rect* strip) {
    // Starting from a copy keeps the band's other two edges right. Growing (10, 0, 50, 20) by 5 on
    // the left gives r (5, 0, 50, 20) and the strip (5, 0, 10, 20), so the old edge has to be
    // saved before r moves.
    t_rect band = r;
    switch (s) {
        case side::left:
            band.right = r.left;
            r.left -= n;
            band.left = r.left;
            break;
        case side::right:
            band.left = r.right;
            r.right += n;
            band.right = r.right;
            break;
        case side::top:
            band.bottom = r.top;
            r.top -= n;
            band.top = r.top;
            break;
        case side::bottom:
            band.top = r.bottom;
            r.bottom += n;
            band.bottom = r.bottom;
            break;
        default:
            return;
    }
    if (strip) *strip = band;
}

void ensureExtent(t_rect& r, int s, int n) {
    switch (s) {
        case side::left:
            if (r.right - r.left < n) r.right = r.left + n;
            break;
        case side::right:
            if (r.right - r.left < n) r.left = r.right - n;
            break;
        case side::top:
            if (r.bottom - r.top < n) r.top = r.bottom - n;
            break;
        case side::bottom:
            if (r.bottom - r.top < n) r.bottom = r.top + n;
            break;
        default:
            break;
    }
}

void addToSize(t_size& s, int dx, int dy) {
    s.cx += dx;
    s.cy += dy;
}

void accumulate(t_size& total, int s, t_size size, int spacing) {
    switch (s) {
        case side::left:
        case side::right:
            // Sizes add up along the line and the largest counts across it. From zero, (60, 24)
            // and (40, 30) with spacing 2 give (104, 30), which includes spacing after the last
            // one.
            total.cx += size.cx + spacing;
            total.cy = std::max(total.cy, size.cy);
            break;
        case side::top:
        case side::bottom:
            total.cy += size.cy + spacing;
            total.cx = std::max(total.cx, size.cx);
            break;
        case side::centre:
            total.cx = std::max(total.cx, size.cx);
            total.cy = std::max(total.cy, size.cy);
            break;
        default:
            break;
    }
}

namespace {

// The +1 rounds the far edge up, so an odd leftover goes below or right.
void centreAcross(int32_t& low, int32_t& high, int32_t bandLow, int32_t bandHigh, int extent) {
    // An extent larger than its band spills over both ends alike: 14 in a band from 0 to 10 gives
    // -2 to 12.
    low = (bandLow + bandHigh - extent) / 2;
    high = (bandLow + bandHigh + extent + 1) / 2;
}

}  // namespace

// The piece starts as all of remaining, and with fill it keeps the full length of its side.
// Cutting a height of 28 off the top of (1, 1, 399, 299) returns (1, 1, 399, 29) and leaves
// remaining at top 29. A piece that does not fit is still cut at its full size, with fits false.
t_piece cutPiece(t_rect& remaining, int s, t_size size, bool fill, int spacing) {
    t_piece p{remaining, false};
    t_rect& piece = p.rect;
    switch (s) {
        case side::left:
            piece.right = piece.left + size.cx;
            remaining.left = piece.right;
            p.fits = piece.right <= remaining.right;
            break;
        case side::right:
            piece.left = piece.right - size.cx;
            remaining.right = piece.left;
            p.fits = piece.left >= remaining.left;
            break;
        case side::top:
            piece.bottom = piece.top + size.cy;
            remaining.top = piece.bottom;
            p.fits = piece.bottom <= remaining.bottom;
            break;
        case side::bottom:
            piece.top = remaining.bottom - size.cy;
            remaining.bottom = piece.top;
            p.fits = piece.top >= remaining.top;
            break;
        case side::centre:
            if (!fill) {
                // Both calls read remaining, so they must come before it is reset.
                centreAcross(piece.left, piece.right, remaining.left, remaining.right, size.cx);
                centreAcross(piece.top, piece.bottom, remaining.top, remaining.bottom, size.cy);
            }
            remaining = t_rect{};
            p.fits = true;
            return p;
        default:
            return p;
    }
    if (!fill) {
        if (s == side::left || s == side::right)
            centreAcross(piece.top, piece.bottom, remaining.top, remaining.bottom, size.cy);
        else
            centreAcross(piece.left, piece.right, remaining.left, remaining.right, size.cx);
    }
    // Spacing comes off after fits is decided, so the last piece can fit even when no room is left
    // for the gap behind it.
    shrinkSide(remaining, s, spacing);
    return p;
}
