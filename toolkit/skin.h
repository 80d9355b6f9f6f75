// The toolkit's look in pictures: bitmaps from the folder "image" beside the
// program, and the ten skins every window and control is painted with.
//
// A skin is stretched as a nine-slice: its 4-pixel corners stay as they
// are, its edges stretch along one axis and its centre along both, pixel
// for pixel, so a small picture covers a window of any size without
// blurring its frame. The panel skin is the exception: it is drawn unscaled,
// anchored at the bottom left. Skin 0 (and any number outside 1..10) draws
// nothing, so the parent's picture shows through.
//
// A missing picture is no error: the bitmap stays empty, draws nothing and
// has the size (0, 0), and windows simply go undecorated. UI thread.
#pragma once

#include <memory>
#include <string_view>

#include "platform/ui.h"
#include "toolkit/geometry.h"

class t_skinBitmap {
  public:
    t_skinBitmap() = default;
    // Loads at once (see load).
    t_skinBitmap(std::u16string_view fileName, bool masked);

    // Reads "image\<fileName>" beside the program. A masked file holds the
    // picture in its top half and an AND mask in its bottom half (black
    // where the picture shows); its size is then the picture's. An empty
    // name loads nothing.
    void load(std::u16string_view fileName, bool masked);
    // Copies the picture unscaled to the rectangle's top-left corner, at most
    // the rectangle's size; a masked picture lets the background show around
    // its shape.
    void draw(plat::ui::DrawContext& dc, const t_rect& r) const;
    void release();

    bool loaded() const { return bitmap_ != nullptr; }
    bool masked() const { return masked_; }
    t_size size() const { return size_; }
    const plat::ui::Bitmap* bitmap() const { return bitmap_.get(); }

  private:
    std::shared_ptr<plat::ui::Bitmap> bitmap_;
    bool masked_ = false;
    t_size size_;
};

namespace skin {
constexpr int none = 0;
constexpr int face = 1;        // "RT_Face.bmp": default window background
constexpr int buttonUp = 2;    // "RT_ButtonUp.bmp": hovered button
constexpr int buttonDown = 3;  // "RT_ButtonDown.bmp": pressed button, frame background
constexpr int toolbar = 4;     // "RT_Toolbar.bmp": docked toolbars
constexpr int panel = 5;       // "RT_Panel.bmp": panel background, unscaled, bottom-left
constexpr int panelTitle = 6;  // "RT_PanelTitle.bmp": title strip of a panel group
constexpr int panelGroup = 7;  // "RT_PanelGroup.bmp": body of a panel group
constexpr int edit = 8;        // "RT_Edit.bmp": progress trough
constexpr int sheet = 9;       // "RT_Sheet.bmp": default control background
constexpr int hilight = 10;    // "RT_Hilight.bmp": filled part of a progress bar
constexpr int count = 10;
}  // namespace skin

// One of the ten program-wide skins, loaded on first use of any of them;
// null for numbers outside 1..10. Tests may load other pictures into them.
t_skinBitmap* skinBitmap(int number);

// Draws skin `number` over the rectangle.
void drawSkin(const t_rect& r, plat::ui::DrawContext& dc, int number);

// The drawing routines behind drawSkin, for any bitmap.
void drawNineSlice(const plat::ui::Bitmap& b, plat::ui::DrawContext& dc, const t_rect& r);
enum class t_align { topLeft, topRight, bottomLeft, bottomRight };
// Copies the rectangle's size unscaled from the bitmap's corner named by
// `align` into the rectangle.
void drawAligned(const plat::ui::Bitmap& b, plat::ui::DrawContext& dc, const t_rect& r,
                 t_align align);
