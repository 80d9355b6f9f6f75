// t_wndAbout, "关于 沛洛备份": the picture, the program's name and version,
// a link to the maker's web site and the build's date and time. Opened by
// the main window with doModal(owner, 0x80C80000, 483, 333). UI thread.
#pragma once

#include "toolkit/dialog.h"

class t_wndAbout : public t_dialog {
  public:
    t_wndAbout();
    // 0: the maker's home page in the browser; 1: "确定" closes.
    bool onCommand(int code, int id) override;

    // "版本时间：" + the compiler's date and time of this build.
    static t_str buildTimeText();
};
