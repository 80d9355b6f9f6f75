// pellomar-look-demo: the toolkit's look in one window.
//   pellomar-look-demo               shows it until it is closed
//   pellomar-look-demo --screenshot FILE.png
//                                    writes its picture instead
#include "toolkit/demo/look_demo.h"
#include "toolkit/showcase_main.h"

int main(int argc, char** argv) {
    return showcaseMain<t_lookDemo>(argc, argv);
}
