// Pellomar, the desktop client.
#include "desktop/wnd_main.h"
#include "toolkit/toolkit.h"

int main() {
    t_errorChain chain;
    if (failed(initToolkit(chain, {}))) {
        showErrors(chain, plat::ui::Window::none);
        return 75;
    }
    t_wndMain w;
    if (failed(w.createMain(chain))) {
        showErrors(chain, plat::ui::Window::none);
        return 82;
    }
    plat::ui::show_window(w.window, true);
    return runMessageLoop(109);
}
