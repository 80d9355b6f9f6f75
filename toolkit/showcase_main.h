// The main of a showcase program (not installed): a window of the toolkit's
// pieces, shown until it is closed, or with "--screenshot FILE.png" its
// picture written instead (how the kept pictures in docs/screenshots/ are
// made). Showcase has create(chain, show) and frame().
#pragma once

#include <cstdio>
#include <cstring>

#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "toolkit/font_mapping.h"
#include "toolkit/toolkit.h"

template <class Showcase>
int showcaseMain(int argc, char** argv) {
    bool picture = argc == 3 && std::strcmp(argv[1], "--screenshot") == 0;
    if (argc != 1 && !picture) {
        std::fprintf(stderr, "usage: %s [--screenshot FILE.png]\n", argv[0]);
        return 2;
    }
    loadFontMapping();
    t_errorChain chain;
    Showcase showcase;
    if (failed(initToolkit(chain, "")) || failed(showcase.create(chain, !picture))) {
        std::fprintf(stderr, "%s\n", plat::narrow(chain.join()).c_str());
        return 1;
    }
    if (picture) return plat::ui::testing::screenshot(showcase.frame().window, argv[2]) ? 0 : 1;
    return runMessageLoop(0);
}
