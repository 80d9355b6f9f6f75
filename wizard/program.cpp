#include "wizard/program.h"

#include <cstdio>

#include "desktop/program_folder.h"
#include "platform/unicode.h"
#include "toolkit/font_mapping.h"
#include "toolkit/toolkit.h"
#include "wizard/wizard_device.h"

namespace ui = plat::ui;

namespace {

constexpr int exitNoWindowSystem = 36;
constexpr int exitNoWizard = 42;

}  // namespace

int runMountwise(const std::function<void(t_wizardDevice&)>& shown) {
    loadFontMapping();
    t_errorChain chain;
    if (failed(initToolkit(chain, programIcon(u"Mountwise-48.png")))) {
        // No display to show a box on: the lines go to the error stream.
        std::fprintf(stderr, "%s\n", plat::narrow(chain.join()).c_str());
        return exitNoWindowSystem;
    }
    // The pictures and the engine are found beside the program whatever
    // folder it was started from.
    t_errorChain folderErrors;
    enterProgramFolder(folderErrors);
    if (!folderErrors.empty()) showErrors(folderErrors, ui::Window::none);
    t_wizardDevice wizard;
    if (failed(wizard.create(chain, nullptr, 0, ui::style::overlapped_window, 0, 496, 412))) {
        showErrors(chain, ui::Window::none);
        return exitNoWizard;
    }
    ui::show_window(wizard.window, true);
    if (shown) shown(wizard);
    return runMessageLoop(0);
}
