#include "toolkit/toolkit.h"

namespace ui = plat::ui;

t_result initToolkit(t_errorChain& chain, const std::string& iconPath) {
    // The window system's start stands where the common controls were
    // initialised; it fails only without a display.
    if (!ui::init()) {
        chain.addLine(u"InitCommonControlsEx 失败");
        return failure();
    }
    // A missing icon leaves the window system's own, as a null icon would.
    if (!iconPath.empty()) ui::set_default_icon(iconPath);
    return success();
}

int runMessageLoop(uint16_t) {
    return ui::run_loop();
}

t_window findToolkitWindow(std::u16string_view title) {
    return ui::find_window(title);
}
