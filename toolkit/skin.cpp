#include "toolkit/skin.h"

#include <array>

#include "platform/drives.h"
#include "toolkit/error_chain.h"
#include "toolkit/program_path.h"

namespace ui = plat::ui;

namespace {

// Corners of this many pixels keep their pixels when a skin is stretched.
constexpr int margin = 4;

ui::Rect toUi(const t_rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

t_skinBitmap::t_skinBitmap(std::u16string_view fileName, bool masked) {
    load(fileName, masked);
}

void t_skinBitmap::load(std::u16string_view fileName, bool masked) {
    release();
    masked_ = masked;
    if (fileName.empty()) return;
    t_errorChain chain;
    t_str path;
    if (failed(programRelativePath(chain, path, u"image", fileName))) {
        // Only a program that cannot find itself gets here; it says so once
        // per picture, as the user has nothing else to go on.
        showErrors(chain, ui::Window::none);
        return;
    }
    // A missing folder or file leaves the bitmap empty, without a word.
    std::optional<std::string> host = plat::native_to_host(path);
    if (!host) return;
    bitmap_ = ui::load_bitmap(*host, masked);
    if (!bitmap_) return;
    ui::Size s = bitmap_->size();
    size_ = {s.cx, s.cy};
}

void t_skinBitmap::draw(ui::DrawContext& dc, const t_rect& r) const {
    if (bitmap_) dc.blit(*bitmap_, toUi(r), 0, 0);
}

void t_skinBitmap::release() {
    bitmap_.reset();
    size_ = {};
}

t_skinBitmap* skinBitmap(int number) {
    static std::array<t_skinBitmap, skin::count> skins = [] {
        std::array<t_skinBitmap, skin::count> s;
        // Loaded in the order the program has always created them.
        s[skin::buttonUp - 1].load(u"RT_ButtonUp.bmp", false);
        s[skin::buttonDown - 1].load(u"RT_ButtonDown.bmp", false);
        s[skin::toolbar - 1].load(u"RT_Toolbar.bmp", false);
        s[skin::panel - 1].load(u"RT_Panel.bmp", false);
        s[skin::panelGroup - 1].load(u"RT_PanelGroup.bmp", false);
        s[skin::panelTitle - 1].load(u"RT_PanelTitle.bmp", false);
        s[skin::edit - 1].load(u"RT_Edit.bmp", false);
        s[skin::sheet - 1].load(u"RT_Sheet.bmp", false);
        s[skin::face - 1].load(u"RT_Face.bmp", false);
        s[skin::hilight - 1].load(u"RT_Hilight.bmp", false);
        return s;
    }();
    if (number < 1 || number > skin::count) return nullptr;
    return &skins[number - 1];
}

void drawSkin(const t_rect& r, ui::DrawContext& dc, int number) {
    const t_skinBitmap* s = skinBitmap(number);
    if (!s || !s->bitmap()) return;
    if (number == skin::panel)
        drawAligned(*s->bitmap(), dc, r, t_align::bottomLeft);
    else
        drawNineSlice(*s->bitmap(), dc, r);
}

void drawNineSlice(const ui::Bitmap& b, ui::DrawContext& dc, const t_rect& r) {
    ui::Size s = b.size();
    const int dx[4] = {r.left, r.left + margin, r.right - margin, r.right};
    const int dy[4] = {r.top, r.top + margin, r.bottom - margin, r.bottom};
    const int sx[4] = {0, margin, s.cx - margin, s.cx};
    const int sy[4] = {0, margin, s.cy - margin, s.cy};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            ui::Rect dst{dx[col], dy[row], dx[col + 1], dy[row + 1]};
            ui::Rect src{sx[col], sy[row], sx[col + 1], sy[row + 1]};
            // An empty cell (a skin no wider than its two margins, or a
            // rectangle narrower than them) has nothing to copy.
            if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0)
                continue;
            dc.draw_bitmap(b, dst, src);
        }
}

void drawAligned(const ui::Bitmap& b, ui::DrawContext& dc, const t_rect& r, t_align align) {
    ui::Size s = b.size();
    t_size want = sizeOf(r);
    int x = 0, y = 0;
    if (align == t_align::topRight || align == t_align::bottomRight) x = s.cx - want.cx;
    if (align == t_align::bottomLeft || align == t_align::bottomRight) y = s.cy - want.cy;
    dc.blit(b, toUi(r), x, y);
}
