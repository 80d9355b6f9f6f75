/*
 * Checks the integer arithmetic of the rectangle helpers against literal results, without a
 * window. Cutting is table-driven: a row gives the space, the side and the size, and the piece,
 * the remaining rectangle and the fit flag are all compared, because cutPiece answers through both
 * its return value and its first argument. The other tests also apply helpers in sequence to one
 * value, so an expectation there can depend on the calls before it.
 */
#include "toolkit/geometry.h"

#include <gtest/gtest.h>

namespace {

// The rows fill these fields by position, inputs first and expected results after them. Swapping
// two fields of the same type would still compile but change what every row means.
struct CutCase {
    const char* what;
    t_rect remaining;
    int side;
    t_size size;
    bool fill;
    int spacing;
    t_rect piece;
    t_rect left;  // remaining afterwards
    bool fits;
};

// Along the axis, a right piece 30 wide in 100 starts at 100 - 30 = 70, and a spacing of 5 ends
// the rest at 65. Across it, a piece 10 high in 50 leaves 40, half on each side, so it runs from
// 20 to 30.
TEST(Geometry, CutPieceDocksCentresAndShrinksTheRemainingSpace) {
    // clang-format off
    const CutCase cases[] = {
        {"left, fill", {0, 0, 100, 50}, side::left, {30, 10}, true, 0, {0, 0, 30, 50}, {30, 0, 100, 50}, true},
        {"left, centred across", {0, 0, 100, 50}, side::left, {30, 10}, false, 0,
         {0, 20, 30, 30}, {30, 0, 100, 50}, true},
        {"right, spacing", {0, 0, 100, 50}, side::right, {30, 10}, true, 5, {70, 0, 100, 50}, {0, 0, 65, 50}, true},
        {"top, centred across", {10, 10, 110, 60}, side::top, {20, 15}, false, 0,
         {50, 10, 70, 25}, {10, 25, 110, 60}, true},
        {"bottom, fill, spacing", {0, 0, 100, 100}, side::bottom, {10, 20}, true, 3,
         {0, 80, 100, 100}, {0, 0, 100, 77}, true},
        // Overflow: the piece keeps its size and the remaining rectangle
        // turns inside out.
        {"left, too wide", {0, 0, 6, 10}, side::left, {10, 10}, true, 0, {0, 0, 10, 10}, {10, 0, 6, 10}, false},
        {"right, too wide", {0, 0, 6, 10}, side::right, {10, 10}, true, 0, {-4, 0, 6, 10}, {0, 0, -4, 10}, false},
        {"top, too high", {0, 0, 10, 6}, side::top, {10, 7}, true, 0, {0, 0, 10, 7}, {0, 7, 10, 6}, false},
        {"bottom, too high", {0, 0, 10, 6}, side::bottom, {10, 7}, true, 0, {0, -1, 10, 6}, {0, 0, 10, -1}, false},
        // An exact fit still fits; spacing past the end does not change that.
        {"left, exact, spacing", {0, 0, 10, 10}, side::left, {10, 4}, true, 2, {0, 0, 10, 10}, {12, 0, 10, 10}, true},
        // The +1 rounds the far edge up.
        {"5 high in a 10 high band", {0, 0, 100, 10}, side::left, {20, 5}, false, 0,
         {0, 2, 20, 8}, {20, 0, 100, 10}, true},
        // Integer division truncates toward zero, also left of the origin.
        {"centred at negative coordinates", {-10, -10, 0, -1}, side::right, {4, 4}, false, 0, {-4, -7, 0, -3},
         {-10, -10, -4, -1}, true},
        {"centre, fill", {5, 5, 50, 40}, side::centre, {1, 1}, true, 9, {5, 5, 50, 40}, {0, 0, 0, 0}, true},
        {"centre, centred", {0, 0, 100, 10}, side::centre, {20, 5}, false, 9, {40, 2, 60, 8}, {0, 0, 0, 0}, true},
        {"centre, larger than the space", {0, 0, 10, 10}, side::centre, {20, 20}, false, 0, {-5, -5, 15, 15},
         {0, 0, 0, 0}, true},
        {"unknown side", {1, 2, 3, 4}, 7, {20, 5}, true, 9, {1, 2, 3, 4}, {1, 2, 3, 4}, false},
    };
    // clang-format on
    for (const CutCase& c : cases) {
        // Names the row in a failure message; EXPECT, unlike ASSERT, lets the later rows still
        // run.
        SCOPED_TRACE(c.what);
        // cutPiece changes the rectangle it is given, so it works on a copy of the const row.
        t_rect remaining = c.remaining;
        t_piece p = cutPiece(remaining, c.side, c.size, c.fill, c.spacing);
        EXPECT_EQ(p.rect, c.piece);
        EXPECT_EQ(remaining, c.left);
        EXPECT_EQ(p.fits, c.fits);
    }
}

TEST(Geometry, SideHelpersMoveOnlyTheNamedSide) {
    struct Case {
        int side;
        t_rect shrunk;  // by 4 from {0, 0, 10, 6}
        bool shrinkOk;
        t_rect grown;  // by 3
        t_rect strip;
        t_rect atLeast20;
    };
    // Growing left by 3 moves that edge from 0 to -3, and the strip is the band between the new
    // edge and the old one: {-3, 0, 0, 6}.
    const Case cases[] = {
        {side::left, {4, 0, 10, 6}, true, {-3, 0, 10, 6}, {-3, 0, 0, 6}, {0, 0, 20, 6}},
        {side::right, {0, 0, 6, 6}, true, {0, 0, 13, 6}, {10, 0, 13, 6}, {-10, 0, 10, 6}},
        {side::top, {0, 4, 10, 6}, true, {0, -3, 10, 6}, {0, -3, 10, 0}, {0, -14, 10, 6}},
        {side::bottom, {0, 0, 10, 2}, true, {0, 0, 10, 9}, {0, 6, 10, 9}, {0, 0, 10, 20}},
        {side::centre, {0, 0, 10, 6}, false, {0, 0, 10, 6}, {9, 9, 9, 9}, {0, 0, 10, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        t_rect r{0, 0, 10, 6};
        EXPECT_EQ(shrinkSide(r, c.side, 4), c.shrinkOk);
        EXPECT_EQ(r, c.shrunk);
        r = {0, 0, 10, 6};
        // The nines are a marker: the centre row expects them back, which shows that growSide
        // leaves the strip alone when no side moves.
        t_rect strip{9, 9, 9, 9};
        growSide(r, c.side, 3, &strip);
        EXPECT_EQ(r, c.grown);
        EXPECT_EQ(strip, c.strip);
        // Starts again from the same rectangle, because growSide may have moved an edge.
        r = {0, 0, 10, 6};
        ensureExtent(r, c.side, 20);
        EXPECT_EQ(r, c.atLeast20);
        // Large enough already: unchanged.
        ensureExtent(r, c.side, 2);
        EXPECT_EQ(r, c.atLeast20);
    }
    // Shrinking past the opposite side reports it.
    t_rect r{0, 0, 10, 6};
    // The top reaches the bottom at 6; a height of exactly 0 still counts as non-negative.
    EXPECT_TRUE(shrinkSide(r, side::top, 6));
    // The bottom goes from 6 to 5, above the top, so the height is -1. The side is moved even
    // though the result is false.
    EXPECT_FALSE(shrinkSide(r, side::bottom, 1));
    EXPECT_EQ(r, (t_rect{0, 6, 10, 5}));
}

TEST(Geometry, AccumulateAddsAlongTheAxisAndTakesTheLargerAcross) {
    t_size total{};
    accumulate(total, side::left, {10, 5}, 2);
    accumulate(total, side::right, {7, 9}, 2);
    // Spacing is added with each piece, the last one too: 10 + 2 + 7 + 2 = 21. Across, the larger
    // of 5 and 9 stays.
    EXPECT_EQ(total, (t_size{21, 9}));
    accumulate(total, side::top, {30, 4}, 1);
    accumulate(total, side::bottom, {3, 4}, 0);
    // Now height is the axis: 9 + 4 + 1 + 4 + 0 = 18, while the width is the larger of 21, 30 and
    // 3.
    EXPECT_EQ(total, (t_size{30, 18}));
    // The large spacing would show up in the total if centre did not ignore it.
    accumulate(total, side::centre, {40, 1}, 100);
    EXPECT_EQ(total, (t_size{40, 18}));
    accumulate(total, -1, {99, 99}, 1);
    EXPECT_EQ(total, (t_size{40, 18}));
}

TEST(Geometry, RectangleBasics) {
    t_rect r{10, 20, 30, 50};
    inflate(r, -2, 3);
    // Each amount applies to both opposite edges: -2 brings left and right in to 12 and 28, 3
    // moves top and bottom out to 17 and 53.
    EXPECT_EQ(r, (t_rect{12, 17, 28, 53}));
    offset(r, -12, 3);
    EXPECT_EQ(r, (t_rect{0, 20, 16, 56}));
    setSize(r, 5, 6);
    EXPECT_EQ(sizeOf(r), (t_size{5, 6}));
    // Right and bottom are exclusive.
    EXPECT_TRUE(contains(r, 0, 20));
    // The rectangle is now {0, 20, 5, 26}, so (4, 25) is the last point inside.
    EXPECT_TRUE(contains(r, 4, 25));
    EXPECT_FALSE(contains(r, 5, 25));
    EXPECT_FALSE(contains(r, 4, 26));
    EXPECT_FALSE(contains(r, -1, 21));
    t_size s{1, 2};
    // Sizes are not clamped at zero: 2 - 3 gives -1.
    addToSize(s, 2, -3);
    EXPECT_EQ(s, (t_size{3, -1}));
}

}  // namespace
