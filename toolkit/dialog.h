// A dialog: a top-level window run modally with doModal, whose result is
// what endDialog gave it, or 1 when its close box ended it. Its contents are
// the lines and items of its own layout manager, created with the dialog
// and laid out in its client area at every size change.
#pragma once

#include "toolkit/layout_manager.h"
#include "toolkit/wnd.h"

class t_dialog : public t_top, public t_layoutManager {
  public:
    t_dialog() : t_layoutManager(this) {}
    using t_layoutManager::create;
    using t_top::create;

    // 1 until endDialog sets it: the close box answers 1.
    int dialogResult = 1;

    // runModal over owner with no menu, no extended style and no
    // accelerators; -1 when the dialog could not be created.
    int doModal(t_wndEx* owner, uint32_t style, int width, int height);
    // Stores the result and destroys the dialog, which ends its modal run.
    void endDialog(int result);

    // Creates the controls of the dialog's layout manager, then lays them
    // out. Failure appends "向导创建失败".
    t_result onCreate(t_errorChain& chain) override;
    // Ends the modal run with the dialog's result. A dialog that never
    // showed (its creation failed) ends nothing: its quit would otherwise
    // end the loop of the window below it, the program's main loop.
    void onDestroy() override;
    // Lays the controls out in the client area.
    void onSize() override;
};
