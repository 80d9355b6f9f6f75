// t_wndCheckout, "恢复文档": restores one file or folder of the version being
// shown to a new place on the local disks. It refuses to overwrite anything
// and runs t_kernal::restore. Opened by the main window with doModal(owner,
// 0x00CF0000, 370, 125). UI thread.
#pragma once

#include <cstdint>

#include "desktop/kernal.h"
#include "toolkit/dialog.h"
#include "toolkit/static.h"
#include "toolkit/system_controls.h"

class t_wndCheckout : public t_dialog {
  public:
    // root "E:\", itemPath the item's path in the version ("/C/docs/a.txt"),
    // time: the version in effect at it is restored from.
    t_wndCheckout(std::u16string_view root, std::u16string_view itemPath, int64_t time,
                  bool isFolder);

    t_result onCreate(t_errorChain& chain) override;
    bool onCommand(int code, int id) override;

    t_kernal kernal;
    t_str deviceRoot;
    t_str itemPath;
    int64_t time;
    bool isFolder;
    t_edit* targetBox = nullptr;  // owned by the dialog's layout

    // Where the item goes for a target folder a person typed (a host path):
    // the folder, "/" unless it ends with one, and the item's last name.
    t_str destination(std::u16string_view target) const;

  private:
    // "浏览": the picker's folder into the target box.
    void chooseTarget();
    // "确定": never over anything that is there; the engine restores.
    void restoreItem();

    t_static* firstLine_ = nullptr;  // owned by the layout
    t_static* secondLine_ = nullptr;
};
