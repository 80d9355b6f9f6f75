// t_wndDeviceMan, "沛洛备份 设备管理器": every backup device the engine sees,
// with commands to refresh, create a device (the device wizard), erase a
// device's backup data and set its password. Opened by the main window with
// runModal(owner, 0, 0x80CC0000, 0, 600, 450, 0); its destruction ends the
// modal run. UI thread.
#pragma once

#include "desktop/kernal.h"
#include "toolkit/frame.h"
#include "toolkit/link.h"
#include "toolkit/listview.h"

class t_listItemDevice;

class t_wndDeviceMan : public t_frame {
  public:
    explicit t_wndDeviceMan(t_kernal& kernal);
    ~t_wndDeviceMan();

    t_result onCreate(t_errorChain& chain) override;
    void onDestroy() override;
    bool onCommand(int code, int id) override;
    bool onNotify(intptr_t* result, const plat::ui::NotifyHeader* header,
                  uintptr_t wparam) override;

    // The list refresh; a failure is shown and the rows stay.
    void refreshList();

    t_kernal& kernal;
    t_listviewStd* deviceList = nullptr;
    t_link* deleteLink = nullptr;
    t_link* passwordLink = nullptr;
    // "创建设备" starts this program of the client's own folder: the device
    // wizard (tests put a stand-in beside them).
    t_str wizardProgram = u"Mountwise";

  private:
    // The selected row's device, or null.
    t_listItemDevice* selectedDevice();
    // "删除设备" and "设置密码" are usable exactly while a row is selected.
    void selectionChanged();
    void startWizard();
    void erase();
    void changePassword();

    struct t_parts;
    std::unique_ptr<t_parts> parts_;
};
