#include "wizard/wizard_device.h"

#include <chrono>
#include <thread>

#include "toolkit/program_path.h"
#include "toolkit/shell.h"

namespace ui = plat::ui;

t_wizardDevice::t_wizardDevice() : t_wizard(u"设备向导", u"BannerMountwise.bmp", side::top) {
    welcomePage = new t_wizardDevice_Welcome(this);
    devicePage = new t_wizardDevice_NewDevice(this, deviceRoot, kernal);
    filesPage = new t_wizardDevice_AddFiles(this, deviceRoot, kernal);
    addPage(welcomePage);
    addPage(devicePage);
    addPage(filesPage);
}

t_result t_wizardDevice::onCreate(t_errorChain& chain) {
    // The device page asks the engine about every drive it lists.
    if (failed(kernal.init(chain))) return failure();
    return t_wizard::onCreate(chain);
}

bool t_wizardDevice::onFinish() {
    t_errorChain chain;
    t_str client;
    bool ok = !failed(devicePage->createDevice(chain)) && !failed(filesPage->subscribe(chain)) &&
              !failed(programRelativePath(chain, client, u"Pellomar")) &&
              !failed(openWithShell(client, chain, {}, 1));
    // The client just started needs a moment to start watching the engine
    // before this program, which the engine watches, ends.
    if (ok)
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    else
        showErrors(chain, window);
    return true;
}

void t_wizardDevice::onDestroy() {
    ui::post_quit(0);
}
