// pellomar-gallery: every control of the toolkit in each of its states.
//   pellomar-gallery                 shows it until it is closed
//   pellomar-gallery --screenshot FILE.png
//                                    writes its picture instead
#include "toolkit/gallery/gallery.h"
#include "toolkit/showcase_main.h"

int main(int argc, char** argv) {
    return showcaseMain<t_gallery>(argc, argv);
}
