#include "wizard/wizard_device.h"

#include <utility>

#include "toolkit/program_path.h"
#include "toolkit/shell.h"

namespace ui = plat::ui;

t_wizardDevice::t_wizardDevice() : t_wizard(u"设备向导", u"BannerMountwise.bmp", side::top) {
    welcomePage = new t_wizardDevice_Welcome(this);
    devicePage = new t_wizardDevice_NewDevice(this, deviceRoot, kernal, engineDevices);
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
    if (ok)
        waitForTheDevice();
    else
        showErrors(chain, window);
    return true;
}

// The engine opens a device it made with the pass it runs at once; until
// then it does not list it, and the client just started would show none.
// The wait also gives the client a moment to start watching the engine,
// which lives for this program: were the engine to end first, the client
// would start it again, but the pass on the new device would be cut short.
// It ends as soon as the engine lists the device (or after
// finishWaitLimit). The window keeps painting and answering meanwhile,
// disabled, since a second Finish would make the device twice. The first
// look is at the first tick: the engine runs the pass at its next cycle, up
// to a second away.
void t_wizardDevice::waitForTheDevice() {
    ui::enable_window(window, false);
    waitEnd_ = std::chrono::steady_clock::now() + finishWaitLimit;
    waiting_ = true;
    ui::set_timer(window, finishTimer, finishPollMs);
    ui::run_loop();
    // Destroyed meanwhile, the window's quit ended this loop instead of the
    // program's.
    if (!ui::is_window(window)) {
        ui::post_quit(0);
        return;
    }
    ui::kill_timer(window, finishTimer);
    ui::enable_window(window, true);
}

bool t_wizardDevice::deviceTakenUp() {
    bool wasAsking = std::exchange(asking_, true);
    engineDevices.catchUp(kernal);
    asking_ = wasAsking;
    return engineDevices.holds(deviceRoot);
}

void t_wizardDevice::onTimer(uintptr_t id) {
    // A tick held back while a request waited comes after it, never inside.
    if (id != finishTimer || !waiting_ || asking_) return;
    if (deviceTakenUp() || std::chrono::steady_clock::now() >= waitEnd_) {
        waiting_ = false;
        ui::post_quit(0);
    }
}

void t_wizardDevice::onDestroy() {
    ui::post_quit(0);
}
