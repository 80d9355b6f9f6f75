// pellomar-look-demo: the toolkit's look in one window.
//   pellomar-look-demo               shows it until it is closed
//   pellomar-look-demo --screenshot FILE.png
//                                    writes its picture instead (how the kept
//                                    picture in docs/screenshots/ is made)
#include <cstdio>
#include <cstring>

#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "toolkit/demo/look_demo.h"
#include "toolkit/font_mapping.h"
#include "toolkit/toolkit.h"

int main(int argc, char** argv) {
    bool picture = argc == 3 && std::strcmp(argv[1], "--screenshot") == 0;
    if (argc != 1 && !picture) {
        std::fprintf(stderr, "usage: %s [--screenshot FILE.png]\n", argv[0]);
        return 2;
    }
    loadFontMapping();
    t_errorChain chain;
    t_lookDemo demo;
    if (failed(initToolkit(chain, "")) || failed(demo.create(chain, !picture))) {
        std::fprintf(stderr, "%s\n", plat::narrow(chain.join()).c_str());
        return 1;
    }
    if (picture) return plat::ui::testing::screenshot(demo.frame().window, argv[2]) ? 0 : 1;
    return runMessageLoop(0);
}
