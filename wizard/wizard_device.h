// The device wizard: welcome, device and files pages over the engine. Its
// window connects to the engine first (started as the desktop client starts
// it); Next on the last page makes the device, subscribes the files, starts
// the desktop client "Pellomar" beside this program, waits (painting) until
// the engine has taken the new device up, and closes, after showing any
// failure over the wizard. Destroying the window ends the program's loop
// with 0. UI thread.
#pragma once

#include <chrono>

#include "desktop/kernal.h"
#include "wizard/engine_devices.h"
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
    void onTimer(uintptr_t id) override;

    // The finish wait asks the engine this often, and gives up after
    // finishWaitLimit (the engine busy with a long pass elsewhere).
    static constexpr uintptr_t finishTimer = 1;
    static constexpr uint32_t finishPollMs = 100;
    static constexpr std::chrono::seconds finishWaitLimit{10};

    // The root of the drive made a device ("E:\"), shared with the pages.
    t_str deviceRoot;
    t_kernal kernal;
    // What the engine last said of its devices, shared with the device page.
    t_engineDevices engineDevices;
    // Owned by the frame's page list.
    t_wizardDevice_Welcome* welcomePage;
    t_wizardDevice_NewDevice* devicePage;
    t_wizardDevice_AddFiles* filesPage;

  private:
    // Runs the window's loop, the window disabled but painting, until the
    // engine lists the device at deviceRoot or the limit has passed.
    void waitForTheDevice();
    bool deviceTakenUp();

    bool waiting_ = false;
    bool asking_ = false;
    std::chrono::steady_clock::time_point waitEnd_;
};
