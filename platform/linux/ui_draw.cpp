// The drawing context on cairo and pango, bitmaps from BMP files through
// gdk-pixbuf, and fonts.
//
// Everything lands on whole pixels: rectangles and lines are filled pixel
// cells, bitmaps are copied with nearest-neighbour filtering from a view of
// exactly their source rectangle, so a nine-slice skin never bleeds colour
// across its slice edges.
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/linux/ui_internal.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

// Red is the lowest byte: 0x0000FF is pure red and 0xFF0000 pure blue.
void set_colour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

// draw_bitmap casts every Bitmap it gets to this class without a check, so no other kind may reach
// it.
class CairoBitmap : public Bitmap {
  public:
    // Takes over the caller's reference; the destructor gives it up.
    CairoBitmap(cairo_surface_t* s) : surface_(s) {}
    ~CairoBitmap() override { cairo_surface_destroy(surface_); }
    Size size() const override {
        return {cairo_image_surface_get_width(surface_), cairo_image_surface_get_height(surface_)};
    }
    cairo_surface_t* surface() const { return surface_; }

  private:
    cairo_surface_t* surface_;
};

// Keeps the description as asked for beside pango's form of it. set_font casts to this class
// without a check.
class PangoFont : public Font {
  public:
    explicit PangoFont(const FontDesc& d) : desc_(d) {
        fd_ = pango_font_description_new();
        std::string face = narrow(d.face);
        pango_font_description_set_family(fd_, face.c_str());
        // An absolute size is in pixels, not points: a height of 12 becomes 12 * 1024 pango units.
        // Zero or negative heights are raised to 1.
        pango_font_description_set_absolute_size(fd_, std::max(1, d.height) * PANGO_SCALE);
        pango_font_description_set_weight(fd_, d.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    }
    ~PangoFont() override { pango_font_description_free(fd_); }
    const FontDesc& desc() const override { return desc_; }
    const PangoFontDescription* pango() const { return fd_; }

  private:
    FontDesc desc_;
    PangoFontDescription* fd_;
};

// One line of text ready for pango: the visible characters and the byte
// offset of the mnemonic to underline (-1 for none).
struct TextLine {
    std::string text;
    // Counted in bytes of text, as pango counts its indexes, not in characters.
    int underline_at = -1;
};

// "&Open\r\nA&&B" gives "Open" underlined at 0 and "A&B" with no underline. There is at least one
// line even for an empty text, so that still measures one line high.
std::vector<TextLine> split_lines(std::u16string_view text, uint32_t format) {
    std::vector<TextLine> lines(1);
    bool prefix = !(format & dt::no_prefix);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // In single-line text each of CR and LF becomes a space, so "\r\n" leaves two; otherwise
        // CR is dropped and LF alone starts a line.
        if (c == u'\r') {
            if (format & dt::single_line) lines.back().text += ' ';
            continue;
        }
        if (c == u'\n') {
            if (format & dt::single_line)
                lines.back().text += ' ';
            else
                lines.emplace_back();
            continue;
        }
        // An ampersand at the very end has nothing to mark and stays as a character. If a line has
        // several marks, the last one wins.
        if (prefix && c == u'&' && i + 1 < text.size()) {
            ++i;
            // Taken before the character is appended, so the offset is that of its first byte.
            if (text[i] != u'&') lines.back().underline_at = (int)lines.back().text.size();
            c = text[i];
        }
        size_t n = 1;
        // Both halves of a surrogate pair must be converted together, as neither is a character
        // alone; the step below then skips the second half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) n = 2;
        lines.back().text += narrow(text.substr(i, n));
        i += n - 1;
    }
    return lines;
}

// Draws on a cairo context it borrows: the constructor saves that context's state and the
// destructor restores it. One pango layout is reused for all text, and set_font works out the cell
// metrics that draw_text and underline rely on.
class CairoContext : public DrawContext {
  public:
    explicit CairoContext(cairo_t* cr) : cr_(cr) {
        cairo_save(cr_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        layout_ = pango_cairo_create_layout(cr_);
        cairo_font_options_t* o = cairo_font_options_create();
        // Shapes are drawn without antialiasing, but glyphs follow these font options and keep
        // smooth edges.
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_ON);
        pango_cairo_context_set_font_options(pango_layout_get_context(layout_), o);
        cairo_font_options_destroy(o);
        // The layout does not notice by itself that its context's options were changed.
        pango_layout_context_changed(layout_);
        // Puts the default font and its metrics in place, so text can be drawn before the caller
        // sets a font.
        set_font(nullptr);
    }
    // Clips still open are undone first. Each is a cairo_save of its own, and the last restore
    // must match the one in the constructor.
    ~CairoContext() override {
        while (clips_ > 0) pop_clip();
        g_object_unref(layout_);
        cairo_restore(cr_);
    }

    void fill_rect(Rect r, Colour c) override {
        if (r.width() <= 0 || r.height() <= 0) return;
        set_colour(cr_, c);
        cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
        cairo_fill(cr_);
    }

    // Right and bottom lie outside the rectangle, so the frame stays within it: {0, 0, 10, 5}
    // fills rows 0 and 4 and columns 0 and 9.
    void frame_rect(Rect r, Colour c) override {
        if (r.width() <= 0 || r.height() <= 0) return;
        fill_rect({r.left, r.top, r.right, r.top + 1}, c);
        fill_rect({r.left, r.bottom - 1, r.right, r.bottom}, c);
        fill_rect({r.left, r.top, r.left + 1, r.bottom}, c);
        fill_rect({r.right - 1, r.top, r.right, r.bottom}, c);
    }

    void line(int x1, int y1, int x2, int y2, Colour c) override {
        // Bresenham, the end point left out.
        set_colour(cr_, c);
        // dy is kept negative, so err holds the balance of both directions. From (0,0) to (3,1),
        // dx is 3, dy is -1 and err starts at 2; the cells are (0,0), (1,0) and (2,1). Equal end
        // points draw nothing.
        int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
        int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
        while (x1 != x2 || y1 != y2) {
            cairo_rectangle(cr_, x1, y1, 1, 1);
            // Both tests need the error from before this step, as the first of them changes err.
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x1 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y1 += sy;
            }
        }
        cairo_fill(cr_);
    }

    void polygon(std::span<const Point> pts, Colour outline, Colour fill) override {
        if (pts.size() < 2) return;
        cairo_new_path(cr_);
        // The half pixel puts each vertex at the centre of its cell, so a line one pixel wide
        // covers that cell instead of straddling two.
        for (const Point& p : pts) cairo_line_to(cr_, p.x + 0.5, p.y + 0.5);
        cairo_close_path(cr_);
        set_colour(cr_, fill);
        // The path is kept, as the outline is stroked along it next.
        cairo_fill_preserve(cr_);
        set_colour(cr_, outline);
        cairo_set_line_width(cr_, 1);
        // Sharp corners must not poke out past their vertices.
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_BEVEL);
        cairo_stroke(cr_);
    }

    void draw_bitmap(const Bitmap& b, Rect dst, Rect src) override {
        auto& cb = static_cast<const CairoBitmap&>(b);
        Size bs = cb.size();
        // Only src is cut to the bitmap; dst keeps its size, so what is left of src is stretched
        // over all of dst. blit trims both before it calls here.
        src.left = std::max(src.left, 0);
        src.top = std::max(src.top, 0);
        src.right = std::min(src.right, bs.cx);
        src.bottom = std::min(src.bottom, bs.cy);
        if (dst.width() <= 0 || dst.height() <= 0 || src.width() <= 0 || src.height() <= 0) return;
        cairo_surface_t* part = cairo_surface_create_for_rectangle(cb.surface(), src.left, src.top,
                                                                   src.width(), src.height());
        cairo_pattern_t* pat = cairo_pattern_create_for_surface(part);
        cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        cairo_matrix_t m;
        // A pattern matrix leads from the target back to the source. With 10 source pixels over 20
        // target pixels starting at 100, x = 110 becomes (110 - 100) * 0.5 = 5.
        cairo_matrix_init_scale(&m, double(src.width()) / dst.width(),
                                double(src.height()) / dst.height());
        cairo_matrix_translate(&m, -dst.left, -dst.top);
        cairo_pattern_set_matrix(pat, &m);
        cairo_set_source(cr_, pat);
        cairo_rectangle(cr_, dst.left, dst.top, dst.width(), dst.height());
        cairo_fill(cr_);
        // cr_ holds its own reference to the pattern, and the pattern one to the surface, so both
        // can be released here.
        cairo_pattern_destroy(pat);
        cairo_surface_destroy(part);
    }

    void blit(const Bitmap& b, Rect dst, int sx, int sy) override {
        // Only the part of dst that the bitmap covers is drawn.
        Size bs = b.size();
        // sx and sy name the bitmap pixel that falls on dst's top left, and may be negative. With
        // a bitmap 10 wide, dst 20 wide and sx = -3, l is 3 and r is 13: target columns 3 to 12
        // show source columns 0 to 9, unscaled.
        int l = std::max(0, -sx), t = std::max(0, -sy);
        int r = std::min(dst.width(), bs.cx - sx), btm = std::min(dst.height(), bs.cy - sy);
        if (r <= l || btm <= t) return;
        draw_bitmap(b, {dst.left + l, dst.top + t, dst.left + r, dst.top + btm},
                    {sx + l, sy + t, sx + r, sy + btm});
    }

    // A null font selects the default one. The line height, baseline and underline are worked out
    // here once, so they always belong to font_.
    void set_font(const std::shared_ptr<Font>& f) override {
        font_ = f ? f : default_font();
        pango_layout_set_font_description(layout_, static_cast<PangoFont&>(*font_).pango());
        // Lines are as high as the font's cell, the way its height was meant;
        // the font's own ascent and descent are centred in that cell.
        PangoFontMetrics* m = pango_context_get_metrics(
            pango_layout_get_context(layout_), static_cast<PangoFont&>(*font_).pango(), nullptr);
        double asc = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
        double desc = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
        // Pango gives a position below the baseline as a negative number; the sign is turned so
        // that the offset counts downwards.
        double under = -pango_font_metrics_get_underline_position(m) / double(PANGO_SCALE);
        double thick = pango_font_metrics_get_underline_thickness(m) / double(PANGO_SCALE);
        pango_font_metrics_unref(m);
        line_height_ = std::max(1, font_->desc().height);
        // With a cell of 12, an ascent of 11 and a descent of 3, this is (12 - 14) / 2 + 11 = 10
        // rows below the cell's top.
        baseline_ = (int)std::lround((line_height_ - (asc + desc)) / 2 + asc);
        // The font puts its underline just below the baseline, which for a
        // 12-pixel cell is often the row below the cell, where a clip to the
        // text's rectangle would lose it. It is drawn by hand inside the cell.
        underline_thickness_ = std::max(1, (int)std::lround(thick));
        underline_offset_ = std::max(1, (int)std::lround(under));
        // With a cell of 12, a baseline at 10 and a thickness of 1, the limit is 12 - 1 - 10 = 1,
        // so an offset of 3 becomes 1 and the underline falls on row 11, the cell's last.
        underline_offset_ =
            std::min(underline_offset_, line_height_ - underline_thickness_ - baseline_);
    }

    void set_text_colour(Colour c) override { colour_ = c; }

    // Works in two passes: the first lays out every line to learn how many there are and how wide,
    // the second lays them out again and draws. With calc_rect it stops after the first and
    // returns the measured rectangle; otherwise it returns r as given.
    Rect draw_text(Rect r, std::u16string_view text, uint32_t format) override {
        std::vector<TextLine> lines = split_lines(text, format);
        bool wrap = (format & dt::word_break) && !(format & dt::single_line);
        // Each source line, wrapped when asked, becomes one or more drawn lines.
        struct Drawn {
            int width;
            // Points into lines, which must not change while drawn is in use.
            const TextLine* src;
            int line_index;  // within the wrapped layout of src
        };
        std::vector<Drawn> drawn;
        for (const TextLine& l : lines) {
            // The wrap width is at least 1 because prepare takes 0 for no wrapping. Measuring
            // leaves the ellipsis off, so calc_rect reports the width of the full text.
            prepare(l, wrap ? std::max(1, r.width()) : -1,
                    (format & dt::end_ellipsis) && !(format & dt::calc_rect) ? r.width() : -1);
            int count = pango_layout_get_line_count(layout_);
            for (int i = 0; i < count; ++i) {
                PangoRectangle ink, logical;
                pango_layout_line_get_pixel_extents(pango_layout_get_line_readonly(layout_, i),
                                                    &ink, &logical);
                drawn.push_back({logical.width, &l, i});
            }
        }
        int total_h = (int)drawn.size() * line_height_;
        if (format & dt::calc_rect) {
            int w = 0;
            for (const Drawn& d : drawn) w = std::max(w, d.width);
            if (text.empty()) w = 0;
            return {r.left, r.top, r.left + w, r.top + total_h};
        }
        if (!(format & dt::no_clip)) push_clip(r);
        int y = r.top;
        // Vertical alignment counts for single-line text only: with vcentre, a 12-pixel line in a
        // rectangle 20 high starts 4 below its top. Other text starts at the top.
        if (format & dt::single_line) {
            if (format & dt::vcentre)
                y = r.top + (r.height() - line_height_) / 2;
            else if (format & dt::bottom)
                y = r.bottom - line_height_;
        }
        set_colour(cr_, colour_);
        const TextLine* current = nullptr;
        for (const Drawn& d : drawn) {
            // The layout holds one source line at a time, and the first pass left the last one in
            // it. Lines wrapped from the same source follow each other, so a new layout is needed
            // only when the source changes.
            if (d.src != current) {
                current = d.src;
                // The widths must be those of the first pass, or line_index would point at a
                // different break.
                prepare(*d.src, wrap ? std::max(1, r.width()) : -1,
                        (format & dt::end_ellipsis) ? r.width() : -1);
            }
            int x = r.left;
            if (format & dt::centre)
                x = r.left + (r.width() - d.width) / 2;
            else if (format & dt::right)
                x = r.right - d.width;
            PangoLayoutLine* pl = pango_layout_get_line_readonly(layout_, d.line_index);
            PangoRectangle ink, logical;
            pango_layout_line_get_pixel_extents(pl, &ink, &logical);
            // Pango draws a line from its baseline, so y is moved down from the cell's top; taking
            // off logical.x makes the text begin exactly at x.
            cairo_move_to(cr_, x - logical.x, y + baseline_);
            pango_cairo_show_layout_line(cr_, pl);
            underline(*d.src, pl, x - logical.x, logical.width, y);
            y += line_height_;
        }
        if (!(format & dt::no_clip)) pop_clip();
        return r;
    }

    void check_box(Rect r, bool checked, bool enabled) override {
        Colour border = enabled ? rgb(0x76, 0x7B, 0x85) : rgb(0xB8, 0xBB, 0xC0);
        fill_rect(r, enabled ? rgb(0xFF, 0xFF, 0xFF) : rgb(0xF0, 0xF0, 0xF0));
        frame_rect(r, border);
        if (!checked) return;
        // A tick in two strokes, two pixels thick, inside the box.
        Colour tick = enabled ? rgb(0x20, 0x20, 0x20) : rgb(0xA0, 0xA0, 0xA0);
        int w = r.width(), h = r.height();
        // Turns fractions of the box into pixels, so the tick grows with it. In a box of 13, a is
        // at (3, 6), b at (5, 9) and c at (10, 3).
        auto at = [&](double fx, double fy) {
            return Point{r.left + (int)std::lround(fx * (w - 1)),
                         r.top + (int)std::lround(fy * (h - 1))};
        };
        Point a = at(0.22, 0.50), b = at(0.42, 0.72), c = at(0.80, 0.28);
        // The second round, one row lower, gives the thickness. The upward stroke aims one step
        // past c because line leaves its end point out.
        for (int dy = 0; dy < 2; ++dy) {
            line(a.x, a.y + dy, b.x, b.y + dy, tick);
            line(b.x, b.y + dy, c.x + 1, c.y - 1 + dy, tick);
        }
    }

    void option_mark(Rect r, bool selected, bool enabled) override {
        double cx = r.left + r.width() / 2.0, cy = r.top + r.height() / 2.0;
        // The half pixel leaves room for the outer half of the outline: 13 pixels give a radius of
        // 6 and an outer edge at 6.5.
        double rad = std::min(r.width(), r.height()) / 2.0 - 0.5;
        cairo_save(cr_);
        // A circle this small needs smooth edges; the restore at the end brings back the hard
        // edges used for the other shapes.
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
        cairo_new_path(cr_);
        cairo_arc(cr_, cx, cy, rad, 0, 2 * M_PI);
        set_colour(cr_, enabled ? rgb(0xFF, 0xFF, 0xFF) : rgb(0xF0, 0xF0, 0xF0));
        cairo_fill_preserve(cr_);
        set_colour(cr_, enabled ? rgb(0x76, 0x7B, 0x85) : rgb(0xB8, 0xBB, 0xC0));
        cairo_set_line_width(cr_, 1);
        cairo_stroke(cr_);
        if (selected) {
            cairo_arc(cr_, cx, cy, rad * 0.45, 0, 2 * M_PI);
            set_colour(cr_, enabled ? rgb(0x20, 0x20, 0x20) : rgb(0xA0, 0xA0, 0xA0));
            cairo_fill(cr_);
        }
        cairo_restore(cr_);
    }

    void dropdown_arrow(Rect r, Colour c) override {
        // For {0, 0, 9, 9} the corners are (0, 2), (8, 2) and (4, 7).
        Point pts[3] = {
            {r.left, r.top + 2}, {r.right - 1, r.top + 2}, {(r.left + r.right) / 2, r.bottom - 2}};
        polygon(pts, c, c);
    }

    // Clips nest, each narrowing the one before. Negative sizes are raised to 0, since cairo would
    // take them as a rectangle extending the other way; an empty clip hides everything.
    void push_clip(Rect r) override {
        cairo_save(cr_);
        cairo_rectangle(cr_, r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
        cairo_clip(cr_);
        ++clips_;
    }
    // The restore also undoes colours and other cairo state set since the push. A pop without a
    // push is ignored, as it would use up the constructor's save.
    void pop_clip() override {
        if (clips_ == 0) return;
        --clips_;
        cairo_restore(cr_);
    }

  private:
    // Made at the first use and then shared by all contexts.
    static std::shared_ptr<Font> default_font() {
        static std::shared_ptr<Font> f = create_font(FontDesc{});
        return f;
    }

    // The underline of an underlined font (the whole drawn line) or of a
    // mnemonic (its one character), in the text colour, inside the line's
    // cell starting at top; x is the line's origin.
    void underline(const TextLine& l, PangoLayoutLine* pl, int x, int width, int top) {
        int left = x, right = x + width;
        if (!font_->desc().underline) {
            int at = l.underline_at;
            // A wrapped source line is drawn in several pieces; only the piece whose bytes include
            // the mnemonic gets the underline.
            if (at < 0 || at < pl->start_index || at >= pl->start_index + pl->length) return;
            int from = 0, to = 0;
            // These are the character's leading and trailing edges. In right-to-left text the
            // trailing one lies further left, hence the min and max below.
            pango_layout_line_index_to_x(pl, at, FALSE, &from);
            pango_layout_line_index_to_x(pl, at, TRUE, &to);
            left = x + PANGO_PIXELS(std::min(from, to));
            right = x + PANGO_PIXELS(std::max(from, to));
        }
        if (right <= left) return;
        int y = top + baseline_ + underline_offset_;
        cairo_rectangle(cr_, left, y, right - left, underline_thickness_);
        // The colour is the one draw_text set as the source before its drawing loop.
        cairo_fill(cr_);
    }

    // Loads one source line into the shared layout, replacing the previous one. Wrapping takes
    // precedence over the ellipsis, and a width of 0 or less turns either off.
    void prepare(const TextLine& l, int wrap_width, int ellipsis_width) {
        pango_layout_set_text(layout_, l.text.c_str(), (int)l.text.size());
        // Underlines are drawn by underline(), never by pango.
        pango_layout_set_attributes(layout_, nullptr);
        pango_layout_set_width(layout_, wrap_width > 0       ? wrap_width * PANGO_SCALE
                                        : ellipsis_width > 0 ? ellipsis_width * PANGO_SCALE
                                                             : -1);
        // Breaks between words where it can, and inside a word only when that word alone is too
        // wide.
        pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_ellipsize(layout_, wrap_width <= 0 && ellipsis_width > 0
                                                ? PANGO_ELLIPSIZE_END
                                                : PANGO_ELLIPSIZE_NONE);
    }

    // Borrowed: no reference is taken, so it must outlive this object.
    cairo_t* cr_;
    PangoLayout* layout_;
    std::shared_ptr<Font> font_;
    Colour colour_ = 0;
    int line_height_ = 12;
    int baseline_ = 10;
    int underline_offset_ = 1;  // below the baseline
    int underline_thickness_ = 1;
    // Pushes not yet popped, each standing for one cairo_save.
    int clips_ = 0;
};

}  // namespace

std::unique_ptr<DrawContext> cairo_context(cairo_t* cr) {
    return std::make_unique<CairoContext>(cr);
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

// Returns null when the file cannot be read as an image or has no rows to show. A masked file
// holds the picture in its upper half and the mask below it, so 32 by 64 gives a bitmap of 32 by
// 32.
std::shared_ptr<Bitmap> load_bitmap(const std::string& host_path, bool masked) {
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(host_path.c_str(), nullptr);
    if (!pb) return nullptr;
    int w = gdk_pixbuf_get_width(pb), fh = gdk_pixbuf_get_height(pb);
    int h = masked ? fh / 2 : fh;
    int stride = gdk_pixbuf_get_rowstride(pb), nc = gdk_pixbuf_get_n_channels(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    // The size is at least 1 by 1 so that the surface is valid even for a masked file of one row,
    // where h is 0; that case is turned away after the loop.
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    // Cairo requires a flush before its pixels are written directly, and mark_dirty afterwards.
    cairo_surface_flush(s);
    unsigned char* out = cairo_image_surface_get_data(s);
    int ostride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows may be padded, so they are reached by the stride and not by width times
            // channels.
            const guchar* p = px + y * stride + x * nc;
            uint32_t a = alpha ? p[3] : 255;
            if (masked) {
                // The AND mask keeps the background where it is white; the
                // picture shows where it is black.
                const guchar* mp = px + (y + h) * stride + x * nc;
                // The mask is judged by its mean brightness: (200 + 100 + 90) / 3 = 130 is light
                // and becomes transparent.
                a = (mp[0] + mp[1] + mp[2]) / 3 >= 128 ? 0 : 255;
            }
            // Cairo's ARGB32 wants colours already multiplied by alpha: red 200 at alpha 128 is
            // stored as 100.
            uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            uint32_t v = a << 24 | r << 16 | g << 8 | b;
            // The format is defined as a 32-bit number in the machine's own byte order, so the
            // value is copied whole.
            memcpy(out + y * ostride + x * 4, &v, 4);
        }
    }
    cairo_surface_mark_dirty(s);
    g_object_unref(pb);
    if (w <= 0 || h <= 0) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return std::make_shared<CairoBitmap>(s);
}

std::shared_ptr<Font> create_font(const FontDesc& desc) {
    return std::make_shared<PangoFont>(desc);
}

// Lets a caller measure text with draw_text and calc_rect when there is no window to draw on;
// anything drawn lands on a surface of one pixel.
std::unique_ptr<DrawContext> measure_context() {
    // The surface and context must outlive the CairoContext base, so they
    // are owned by a holder that destroys them after it.
    struct Holder : DrawContext {
        // Members are initialised in the order they are declared, and each of these three needs
        // the one before it.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(s);
        std::unique_ptr<DrawContext> inner = cairo_context(cr);
        ~Holder() override {
            // Left to itself, inner would be destroyed only after this body, when the cairo
            // context its destructor restores is already gone.
            inner.reset();
            cairo_destroy(cr);
            cairo_surface_destroy(s);
        }
        // Every call is passed on to inner; a new method of DrawContext needs its line here too.
        void fill_rect(Rect r, Colour c) override { inner->fill_rect(r, c); }
        void frame_rect(Rect r, Colour c) override { inner->frame_rect(r, c); }
        void line(int a, int b, int c, int d, Colour k) override { inner->line(a, b, c, d, k); }
        void polygon(std::span<const Point> p, Colour o, Colour f) override {
            inner->polygon(p, o, f);
        }
        void draw_bitmap(const Bitmap& b, Rect d, Rect s) override { inner->draw_bitmap(b, d, s); }
        void blit(const Bitmap& b, Rect d, int x, int y) override { inner->blit(b, d, x, y); }
        void set_font(const std::shared_ptr<Font>& f) override { inner->set_font(f); }
        void set_text_colour(Colour c) override { inner->set_text_colour(c); }
        Rect draw_text(Rect r, std::u16string_view t, uint32_t f) override {
            return inner->draw_text(r, t, f);
        }
        void check_box(Rect r, bool c, bool e) override { inner->check_box(r, c, e); }
        void option_mark(Rect r, bool s, bool e) override { inner->option_mark(r, s, e); }
        void dropdown_arrow(Rect r, Colour c) override { inner->dropdown_arrow(r, c); }
        void push_clip(Rect r) override { inner->push_clip(r); }
        void pop_clip() override { inner->pop_clip(); }
    };
    return std::make_unique<Holder>();
}

}  // namespace plat::ui
