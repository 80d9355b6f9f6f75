// Renders the programs' pictures from our SVG drawings (image/src) into the
// files the programs load: 24-bit BMP (opaque, over the colour the picture is
// shown on), masked BMP (the picture over an AND mask twice as high, the mask
// in the bottom half) and PNG with alpha for the desktop's icons. Also lays
// every picture out on one contact sheet to look at.
//
//   render_pictures render MANIFEST SRC_DIR OUT_DIR
//   render_pictures bitmaps MANIFEST SRC_DIR OUT_DIR   (no copies of drawings)
//   render_pictures sheet MANIFEST IMAGE_DIR OUT_PNG
//
// A manifest line: output name, source SVG, width, height, kind (bmp, masked,
// png, svg) and the background colour as RRGGBB ("-" for none). "#" starts a
// comment. A build tool: it reports a fault on standard error and exits 1.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name, source, kind;
    int width = 0, height = 0;
    uint32_t background = 0;
    bool has_background = false;
};

struct Unref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "render_pictures: %s\n", text.c_str());
    std::exit(1);
}

std::vector<Entry> read_manifest(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::vector<Entry> out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        Entry e;
        std::string bg;
        if (!(words >> e.name)) continue;
        if (!(words >> e.source >> e.width >> e.height >> e.kind >> bg) || e.width <= 0 ||
            e.height <= 0)
            fail(path + ":" + std::to_string(n) + ": bad line");
        if (bg != "-") {
            e.background = static_cast<uint32_t>(std::stoul(bg, nullptr, 16));
            e.has_background = true;
        }
        out.push_back(e);
    }
    return out;
}

Pixbuf load_svg(const std::string& path, int w, int h) {
    GError* err = nullptr;
    GdkPixbuf* p = gdk_pixbuf_new_from_file_at_scale(path.c_str(), w, h, FALSE, &err);
    if (!p) fail(path + ": " + (err ? err->message : "cannot load"));
    Pixbuf out(gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0));
    g_object_unref(p);
    if (gdk_pixbuf_get_width(out.get()) != w || gdk_pixbuf_get_height(out.get()) != h)
        fail(path + ": rendered at the wrong size");
    return out;
}

Pixbuf load_file(const std::string& path) {
    GError* err = nullptr;
    GdkPixbuf* p = gdk_pixbuf_new_from_file(path.c_str(), &err);
    if (!p) fail(path + ": " + (err ? err->message : "cannot load"));
    Pixbuf out(gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0));
    g_object_unref(p);
    return out;
}

struct Rgba {
    uint8_t r, g, b, a;
};

Rgba pixel(GdkPixbuf* p, int x, int y) {
    const guchar* q = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
    return {q[0], q[1], q[2], q[3]};
}

void set_pixel(GdkPixbuf* p, int x, int y, Rgba c) {
    guchar* q = gdk_pixbuf_get_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * 4;
    q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
}

Rgba over(Rgba c, uint32_t bg) {
    auto mix = [&](uint8_t f, uint32_t b) {
        return static_cast<uint8_t>((f * c.a + b * (255 - c.a) + 127) / 255);
    };
    return {mix(c.r, bg >> 16 & 255), mix(c.g, bg >> 8 & 255), mix(c.b, bg & 255), 255};
}

// Bottom-up rows of BGR triples, each row padded to four bytes.
void write_bmp(const std::string& path, int w, int h, const std::vector<Rgba>& rows) {
    const uint32_t stride = static_cast<uint32_t>((w * 3 + 3) & ~3);
    const uint32_t image = stride * static_cast<uint32_t>(h);
    std::string out;
    auto u16 = [&](uint32_t v) {
        out += static_cast<char>(v & 255), out += static_cast<char>(v >> 8 & 255);
    };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    out += "BM";
    u32(14 + 40 + image), u32(0), u32(14 + 40);
    u32(40), u32(static_cast<uint32_t>(w)), u32(static_cast<uint32_t>(h)), u16(1), u16(24), u32(0),
        u32(image);
    u32(2835), u32(2835), u32(0), u32(0);  // 72 dpi, no palette
    for (int y = h - 1; y >= 0; --y) {
        size_t start = out.size();
        for (int x = 0; x < w; ++x) {
            const Rgba& c = rows[static_cast<size_t>(y * w + x)];
            out += static_cast<char>(c.b), out += static_cast<char>(c.g),
                out += static_cast<char>(c.r);
        }
        out.append(stride - (out.size() - start), '\0');
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) fail("cannot write " + path);
}

void render(const Entry& e, const std::string& src, const std::string& dst) {
    const std::string source = src + "/" + e.source, target = dst + "/" + e.name;
    if (e.kind == "svg") {
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out) fail("cannot copy " + source);
        return;
    }
    Pixbuf p = load_svg(source, e.width, e.height);
    if (e.kind == "png") {
        GError* err = nullptr;
        if (!gdk_pixbuf_save(p.get(), target.c_str(), "png", &err, nullptr))
            fail(target + ": " + (err ? err->message : "cannot write"));
        return;
    }
    if (!e.has_background) fail(e.name + ": a BMP needs the colour it is shown on");
    std::vector<Rgba> rows;
    if (e.kind == "bmp") {
        for (int y = 0; y < e.height; ++y)
            for (int x = 0; x < e.width; ++x)
                rows.push_back(over(pixel(p.get(), x, y), e.background));
        write_bmp(target, e.width, e.height, rows);
    } else if (e.kind == "masked") {
        // The mask is one bit deep in effect: a pixel is the picture's or the
        // background's, never a blend, because AND and OR do not blend. Edge
        // pixels that are kept are blended over the usual background.
        std::vector<Rgba> picture, mask;
        for (int y = 0; y < e.height; ++y) {
            for (int x = 0; x < e.width; ++x) {
                Rgba c = pixel(p.get(), x, y);
                bool shown = c.a >= 128;
                picture.push_back(shown ? over(c, e.background) : Rgba{0, 0, 0, 255});
                mask.push_back(shown ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255});
            }
        }
        rows = picture;
        rows.insert(rows.end(), mask.begin(), mask.end());
        write_bmp(target, e.width, e.height * 2, rows);
    } else {
        fail(e.name + ": unknown kind " + e.kind);
    }
}

// --- contact sheet ---

void fill(GdkPixbuf* p, int x0, int y0, int w, int h, uint32_t rgb) {
    for (int y = std::max(0, y0); y < std::min(y0 + h, gdk_pixbuf_get_height(p)); ++y)
        for (int x = std::max(0, x0); x < std::min(x0 + w, gdk_pixbuf_get_width(p)); ++x)
            set_pixel(p, x, y,
                      {uint8_t(rgb >> 16), uint8_t(rgb >> 8 & 255), uint8_t(rgb & 255), 255});
}

void paste(GdkPixbuf* sheet, GdkPixbuf* pic, int x, int y, int scale) {
    int w = gdk_pixbuf_get_width(pic), h = gdk_pixbuf_get_height(pic);
    gdk_pixbuf_composite(pic, sheet, x, y, w * scale, h * scale, x, y, scale, scale,
                         GDK_INTERP_NEAREST, 255);
}

Pixbuf label(const std::string& text, int w) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) +
                      "' height='16'><text x='0' y='12' font-family='Noto Sans CJK SC, sans-serif' "
                      "font-size='11' "
                      "fill='#303840'>" +
                      text + "</text></svg>";
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    if (!loader) fail("no SVG loader");
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(),
                            nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!p) fail("cannot draw a label");
    Pixbuf out(gdk_pixbuf_add_alpha(p, FALSE, 0, 0, 0));
    g_object_unref(loader);
    return out;
}

// A skin as the toolkit draws it into a w x h rectangle: nine cells cut 4
// pixels from each edge, corners copied, edges and centre stretched.
Pixbuf nine_slice(GdkPixbuf* skin, int w, int h) {
    const int W = gdk_pixbuf_get_width(skin), H = gdk_pixbuf_get_height(skin), m = 4;
    const int dx[] = {0, m, w - m, w}, dy[] = {0, m, h - m, h}, sx[] = {0, m, W - m, W},
              sy[] = {0, m, H - m, H};
    Pixbuf out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            int dw = dx[i + 1] - dx[i], dh = dy[j + 1] - dy[j], sw = sx[i + 1] - sx[i],
                sh = sy[j + 1] - sy[j];
            if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) continue;
            double kx = double(dw) / sw, ky = double(dh) / sh;
            gdk_pixbuf_scale(skin, out.get(), dx[i], dy[j], dw, dh, dx[i] - sx[i] * kx,
                             dy[j] - sy[j] * ky, kx, ky, GDK_INTERP_NEAREST);
        }
    return out;
}

// What a program shows: a masked picture punched into its background; an
// opaque one as it is.
Pixbuf as_shown(const Entry& e, GdkPixbuf* file) {
    if (e.kind != "masked") return Pixbuf(gdk_pixbuf_copy(file));
    int w = gdk_pixbuf_get_width(file), h = gdk_pixbuf_get_height(file) / 2;
    Pixbuf out(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba m = pixel(file, x, y + h), c = pixel(file, x, y);
            Rgba bg{uint8_t(e.background >> 16), uint8_t(e.background >> 8 & 255),
                    uint8_t(e.background & 255), 255};
            set_pixel(out.get(), x, y, m.r ? bg : c);
        }
    return out;
}

void sheet(const std::vector<Entry>& entries, const std::string& dir, const std::string& out) {
    constexpr int kWidth = 1280, kGap = 16, kLabel = 18;
    struct Cell {
        const Entry* e;
        Pixbuf file, shown, stretched;
        int w, h, scale;
    };
    std::vector<Cell> cells;
    for (const Entry& e : entries) {
        if (e.kind == "svg") continue;
        Cell c{&e, load_file(dir + "/" + e.name), nullptr, nullptr, 0, 0, 1};
        c.shown = as_shown(e, c.file.get());
        // Skins are also shown stretched over a button-sized rectangle.
        if (e.name.starts_with("RT_") && e.name != "RT_Panel.bmp")
            c.stretched = nine_slice(c.file.get(), 120, 30);
        int fw = gdk_pixbuf_get_width(c.file.get()), fh = gdk_pixbuf_get_height(c.file.get());
        int sw = gdk_pixbuf_get_width(c.shown.get()), sh = gdk_pixbuf_get_height(c.shown.get());
        c.scale = std::max(sw, sh) <= 64 ? 4 : 1;
        // The file at 1x, then (small ones) what is shown, enlarged.
        c.w = std::max(fw + (c.scale > 1 ? kGap + sw * c.scale : 0), 200);
        c.h = kLabel + std::max(fh, c.scale > 1 ? sh * c.scale : 0) + (c.stretched ? kGap + 30 : 0);
        cells.push_back(std::move(c));
    }
    // Small pictures first, then the large ones from the lowest up, so tall
    // ones do not leave shelves half empty.
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        if ((a.scale > 1) != (b.scale > 1)) return a.scale > 1;
        return a.scale == 1 && a.h < b.h;
    });
    // Shelves: cells left to right, a new shelf when the width is used up.
    struct Placed {
        int x, y;
    };
    std::vector<Placed> at;
    int x = kGap, y = kGap, shelf = 0, total_h = 0;
    for (const Cell& c : cells) {
        if (x + c.w + kGap > kWidth && x > kGap) x = kGap, y += shelf + kGap, shelf = 0;
        at.push_back({x, y});
        x += c.w + 2 * kGap;
        shelf = std::max(shelf, c.h);
        total_h = y + shelf + kGap;
    }
    Pixbuf s(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kWidth, total_h));
    fill(s.get(), 0, 0, kWidth, total_h, 0xFFFFFF);
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        int fw = gdk_pixbuf_get_width(c.file.get()), fh = gdk_pixbuf_get_height(c.file.get());
        std::string text = c.e->name + "  " + std::to_string(fw) + "×" + std::to_string(fh);
        Pixbuf l = label(text, c.w);
        paste(s.get(), l.get(), at[i].x, at[i].y, 1);
        int py = at[i].y + kLabel;
        // A thin frame around each picture shows where it ends.
        fill(s.get(), at[i].x - 1, py - 1, fw + 2, fh + 2, 0xD8DCE0);
        paste(s.get(), c.file.get(), at[i].x, py, 1);
        if (c.scale > 1) {
            int sx = at[i].x + fw + kGap;
            int sw = gdk_pixbuf_get_width(c.shown.get()), sh = gdk_pixbuf_get_height(c.shown.get());
            fill(s.get(), sx - 1, py - 1, sw * c.scale + 2, sh * c.scale + 2, 0xD8DCE0);
            paste(s.get(), c.shown.get(), sx, py, c.scale);
        }
        if (c.stretched) paste(s.get(), c.stretched.get(), at[i].x, at[i].y + c.h - 30, 1);
    }
    GError* err = nullptr;
    if (!gdk_pixbuf_save(s.get(), out.c_str(), "png", &err, nullptr))
        fail(out + ": " + (err ? err->message : "cannot write"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        fail(
            "usage: render_pictures render|bitmaps MANIFEST SRC_DIR OUT_DIR | sheet MANIFEST "
            "IMAGE_DIR OUT_PNG");
    std::string mode = argv[1];
    std::vector<Entry> entries = read_manifest(argv[2]);
    if (mode == "render" || mode == "bitmaps") {
        for (const Entry& e : entries)
            if (mode == "render" || e.kind != "svg") render(e, argv[3], argv[4]);
    } else if (mode == "sheet") {
        sheet(entries, argv[3], argv[4]);
    } else {
        fail("unknown mode " + mode);
    }
    return 0;
}
