#include "wizard/program.h"

#include <cstdio>
#include <filesystem>

#include "platform/drives.h"
#include "platform/process.h"
#include "platform/unicode.h"
#include "toolkit/font_mapping.h"
#include "toolkit/program_path.h"
#include "toolkit/toolkit.h"
#include "wizard/wizard_device.h"

namespace ui = plat::ui;

namespace {

constexpr int exitNoWindowSystem = 36;
constexpr int exitNoWizard = 42;

// The pictures and the engine are found beside the program whatever folder
// it was started from.
void enterOwnFolder() {
    t_errorChain chain;
    t_str self, folder;
    if (failed(ownPath(chain, self))) {
        showErrors(chain, ui::Window::none);
        return;
    }
    auto host = self.parentDirectory(folder) ? plat::native_to_host(folder) : std::nullopt;
    std::error_code ec;
    if (host) std::filesystem::current_path(*host, ec);
}

std::string iconPath() {
    auto self = plat::own_program_path();
    if (!self) return {};
    return (std::filesystem::path(*self).parent_path() / "image" / "Mountwise-48.png").string();
}

}  // namespace

int runMountwise(const std::function<void(t_wizardDevice&)>& shown) {
    loadFontMapping();
    t_errorChain chain;
    if (failed(initToolkit(chain, iconPath()))) {
        // No display to show a box on: the lines go to the error stream.
        std::fprintf(stderr, "%s\n", plat::narrow(chain.join()).c_str());
        return exitNoWindowSystem;
    }
    enterOwnFolder();
    t_wizardDevice wizard;
    if (failed(wizard.create(chain, nullptr, 0, ui::style::overlapped_window, 0, 496, 412))) {
        showErrors(chain, ui::Window::none);
        return exitNoWizard;
    }
    ui::show_window(wizard.window, true);
    if (shown) shown(wizard);
    return runMessageLoop(0);
}
