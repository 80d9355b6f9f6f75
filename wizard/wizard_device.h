// The device wizard: welcome, device and files pages over the engine. Its
// window connects to the engine first (started as the desktop client starts
// it); Next on the last page makes the device, subscribes the files, starts
// the desktop client "Pellomar" beside this program and closes, after showing
// any failure over the wizard. Destroying the window ends the program's
// loop with 0. UI thread.
#pragma once

#include "desktop/kernal.h"
#include "wizard/page_add_files.h"
#include "wizard/page_new_device.h"
#include "wizard/page_welcome.h"
#include "wizard/wizard.h"

class t_wizardDevice : public t_wizard {
  public:
    t_wizardDevice();

    // Starts and connects the engine ("通讯模块初始化失败"), then the frame.
    t_result onCreate(t_errorChain& chain) override;
    // Closes in every case; failures are shown first.
    bool onFinish() override;
    void onDestroy() override;

    // The root of the drive made a device ("E:\"), shared with the pages.
    t_str deviceRoot;
    t_kernal kernal;
    // Owned by the frame's page list.
    t_wizardDevice_Welcome* welcomePage;
    t_wizardDevice_NewDevice* devicePage;
    t_wizardDevice_AddFiles* filesPage;
};
