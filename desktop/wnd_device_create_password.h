// t_wndDeviceCreatePassword, "设置密码": sets, changes or clears the password
// of one device. Opened by the device manager with doModal(owner,
// 0x00CF0000, 213, 152). UI thread.
#pragma once

#include "desktop/item_device.h"
#include "desktop/kernal.h"
#include "toolkit/dialog.h"
#include "toolkit/system_controls.h"

class t_wndDeviceCreatePassword : public t_dialog {
  public:
    t_wndDeviceCreatePassword(t_kernal& kernal, const t_itemDevice_base& device);

    // Grows to show the whole heading (it names the device by its host folder).
    t_result onCreate(t_errorChain& chain) override;
    bool onCommand(int code, int id) override;

    t_kernal& kernal;
    t_itemDevice_base device;
    bool hasPassword;
    t_edit* oldBox = nullptr;  // only when the device has a password
    t_edit* newBox = nullptr;
    t_edit* repeatBox = nullptr;

  private:
    // "确定": the two new passwords must agree; the person confirms setting
    // or clearing, then the engine changes it. Closes only on success.
    void confirm();
};
