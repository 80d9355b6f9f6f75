/*
 * Runs a window modally: doModal starts the run, endDialog destroys the window, and onDestroy
 * posts the stored result as the quit value.
 */
#include "toolkit/dialog.h"

int t_dialog::doModal(t_wndEx* owner, uint32_t style, int width, int height) {
    return runModal(owner, 0, style, 0, width, height, 0);
}

void t_dialog::endDialog(int result) {
    // Must come before the destroy, because onDestroy reads it.
    dialogResult = result;
    plat::ui::destroy_window(window);
}

t_result t_dialog::onCreate(t_errorChain& chain) {
    if (failed(t_layoutManager::create(chain))) {
        chain.addLine(u"向导创建失败");
        return failure();
    }
    onSize();
    return success();
}

void t_dialog::onDestroy() {
    if (plat::ui::is_visible(window)) plat::ui::post_quit(dialogResult);
}

void t_dialog::onSize() {
    layout(clientRect());
}
