// Test support: a window's screenshot read back as pixels.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/ui_internal.h"
#include "platform/ui_testing.h"

namespace plat::ui::testing {

// Takes a screenshot into a temporary PNG, reads it back through cairo and copies it top row
// first, so pixel (x, y) lands at index y * width + x; a failed screenshot or load gives nullopt.
std::optional<Picture> picture_of(Window window) {
    const char* tmp = std::getenv("TMPDIR");
    static int count = 0;
    // The process id keeps parallel runs apart and the counter successive calls: process 812
    // starts with /tmp/picture-812-1.png when TMPDIR is unset or empty.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/picture-" +
                       std::to_string(::getpid()) + "-" + std::to_string(++count) + ".png";
    if (!screenshot(window, path)) return std::nullopt;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    // Cairo has already read the whole file, so it can go before the status check, even after a
    // failed load.
    std::remove(path.c_str());
    std::optional<Picture> picture;
    // Cairo reports failure through an error surface, not null, so both outcomes reach the destroy
    // below.
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        Picture p;
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        p.pixels.reserve(size_t(p.width) * size_t(p.height));
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Rows lie stride bytes apart, which may exceed width * 4; blue comes first
                // because cairo stores native-endian 32-bit words.
                const unsigned char* px = data + y * stride + x * 4;  // B, G, R, X
                p.pixels.push_back(rgb(px[2], px[1], px[0]));
            }
        picture = std::move(p);
    }
    cairo_surface_destroy(s);
    return picture;
}

}  // namespace plat::ui::testing
