// pellomar-gallery: every control of the toolkit in each of its states.
//   pellomar-gallery                 shows it until it is closed
//   pellomar-gallery --screenshot FILE.png
//                                    writes its picture instead (how the kept
//                                    picture in docs/screenshots/ is made)
#include <cstdio>
#include <cstring>

#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "toolkit/font_mapping.h"
#include "toolkit/gallery/gallery.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
    bool picture = argc == 3 && std::strcmp(argv[1], "--screenshot") == 0;
    if (argc != 1 && !picture) {
        std::fprintf(stderr, "usage: %s [--screenshot FILE.png]\n", argv[0]);
        return 2;
    }
    loadFontMapping();
    t_errorChain chain;
    t_gallery gallery;
    if (failed(initToolkit(chain, "")) || failed(gallery.create(chain, !picture))) {
        std::fprintf(stderr, "%s\n", plat::narrow(chain.join()).c_str());
        return 1;
    }
    if (picture) return plat::ui::testing::screenshot(gallery.frame().window, argv[2]) ? 0 : 1;
    return runMessageLoop(0);
}
