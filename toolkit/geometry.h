// Rectangles, sizes and the side-docking rule every layout of the toolkit is
// built on: a container keeps a "remaining" rectangle and cuts one piece after
// another from one of its sides (`cutPiece`), so windows are never placed by
// hand. Plain values, no window system; usable from any thread.
#pragma once

#include <cstdint>

// right and bottom are exclusive.
struct t_rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const t_rect&) const = default;
};

struct t_size {
    int32_t cx = 0;
    int32_t cy = 0;
    bool operator==(const t_size&) const = default;
};

// Where a piece docks. Sides are plain ints because callers store them in
// tables; values outside 0..4 are tolerated and change nothing.
namespace side {
constexpr int left = 0;
constexpr int right = 1;
constexpr int top = 2;
constexpr int bottom = 3;
constexpr int centre = 4;
}  // namespace side

// Negative values shrink.
void inflate(t_rect& r, int dx, int dy);
void offset(t_rect& r, int dx, int dy);
void setSize(t_rect& r, int cx, int cy);
t_size sizeOf(const t_rect& r);
bool contains(const t_rect& r, int x, int y);

// Moves one side inwards by n; true while the rectangle is still
// non-negative along that side's axis. Other sides: unchanged, false.
bool shrinkSide(t_rect& r, int side, int n);
// Moves one side outwards by n; `strip`, when given, receives the added band.
void growSide(t_rect& r, int side, int n, t_rect* strip = nullptr);
// Makes the extent along the side's axis at least n by moving that side.
void ensureExtent(t_rect& r, int side, int n);

void addToSize(t_size& s, int dx, int dy);
// Adds a piece docked at `side` to a running total: along the axis the sizes
// add (plus spacing), across it the larger one wins; centre takes the maximum
// of both.
void accumulate(t_size& total, int side, t_size size, int spacing);

struct t_piece {
    t_rect rect;
    // False when the piece overflowed the remaining space; the toolkit's own
    // callers ignore it and let controls overlap or clip.
    bool fits = false;
};
// Cuts a piece of `size` from `side` of `remaining` and shrinks `remaining`
// by it and by `spacing`. Without `fill` the piece is centred across the
// axis; with it the piece keeps the full cross extent. Centre takes
// everything that is left (or the size centred in it) and empties
// `remaining`.
t_piece cutPiece(t_rect& remaining, int side, t_size size, bool fill, int spacing);
