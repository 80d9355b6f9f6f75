// t_wndPassword, "输入密码": the prompt for the password of a locked device.
// "确定" keeps the typed password and the remember flag and ends with 1,
// "取消" ends with 2; the close box answers 1 (an empty password). Opened
// with doModal(owner, 0x00CF0000, 229, 130). UI thread.
#pragma once

#include "toolkit/checkbox.h"
#include "toolkit/dialog.h"
#include "toolkit/system_controls.h"

class t_wndPassword : public t_dialog {
  public:
    explicit t_wndPassword(std::u16string_view prompt);

    // Grows to show the whole prompt (it names a device by its host folder).
    t_result onCreate(t_errorChain& chain) override;
    bool onCommand(int code, int id) override;

    t_str prompt;
    t_str password;         // read after the dialog ended
    bool remember = false;  // likewise
    t_edit* passwordBox = nullptr;
    t_checkbox* rememberBox = nullptr;
};
