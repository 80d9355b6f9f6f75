#include "desktop/start_up.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "desktop/busy_runner.h"
#include "desktop/command_line.h"
#include "desktop/kernal.h"
#include "desktop/kernal_paths.h"
#include "desktop/program_folder.h"
#include "desktop/wnd_main.h"
#include "platform/drives.h"
#include "platform/unicode.h"
#include "toolkit/font_mapping.h"
#include "toolkit/toolkit.h"

namespace {

namespace ui = plat::ui;

// The main window's title: also what a start looks for to bring the first
// client forward.
constexpr char16_t kMainTitle[] = u"沛洛备份 v1.0";
// The name the clients of one desktop session share on its bus.
constexpr char kInstanceName[] = "Pellomar";

// Where a box cannot be shown (no display), its text goes to the error
// stream, so a start from a terminal still says what happened.
void tellOnStderr(std::u16string_view caption, std::u16string_view text) {
    std::fprintf(stderr, "%s: %s\n", plat::narrow(caption).c_str(), plat::narrow(text).c_str());
}

void showChain(const t_errorChain& chain, bool display, const char16_t* title = nullptr) {
    if (display)
        showErrors(chain, ui::Window::none, title);
    else
        tellOnStderr(title ? title : u"沛洛备份 - 错误", chain.join());
}

void showBox(std::u16string_view text, std::u16string_view caption, bool display) {
    if (display)
        ui::message_box(ui::Window::none, text, caption, ui::mb::ok);
    else
        tellOnStderr(caption, text);
}

// A later start asks for the window: shown, restored and in front, whether
// it was hidden in the tray or only behind other windows.
void bringForward() {
    t_window w = findToolkitWindow(kMainTitle);
    if (w == t_window::none) return;
    ui::show_window(w, true);
    ui::set_foreground(w);
}

int runClient(bool shown, const t_errorChain& folderErrors) {
    t_errorChain chain;
    if (failed(initToolkit(chain, programIcon(u"Pellomar-48.png")))) {
        showChain(chain, false);
        return exitNoToolkit;
    }
    if (!folderErrors.empty()) showChain(folderErrors, true);
    // One client per desktop: a later start only hands the first one the
    // foreground ("-background": not even that). The desktop's bus stands in
    // for looking the window up by its title, which only finds windows of
    // this process here; the title stays what the first client finds its
    // window by.
    if (!ui::claim_single_instance(kInstanceName, bringForward)) {
        if (shown && !ui::activate_first_instance())
            std::fprintf(stderr, "warning: the running client could not be asked to show itself\n");
        return exitDone;
    }
    installBusyRunner();
    t_wndMain w;
    if (failed(w.createMain(chain))) {
        showChain(chain, true);
        return exitNoMainWindow;
    }
    if (shown) ui::show_window(w.window, true);
    return runMessageLoop(109);
}

// A relative path is meant from where the client was started, not from its
// own folder, which is the current one by now.
// Any path not beginning with "/" is relative: "a:b" and "x\y" are names.
t_str fromStartFolder(const t_str& path, const std::string& startFolder) {
    if (path.empty() || path[0] == u'/' || startFolder.empty()) return path;
    t_str full(plat::widen(startFolder));
    if (full.back() != u'/') full += u'/';
    return full + path;
}

int addFromCommandLine(const t_str& given, const std::string& startFolder,
                       const t_errorChain& folderErrors) {
    t_errorChain chain;
    // Without a display the path is still added; what a box would say goes
    // to the error stream.
    bool display = !failed(initToolkit(chain, programIcon(u"Pellomar-48.png")));
    chain.free();
    if (!folderErrors.empty()) showChain(folderErrors, display);
    const t_str path = fromStartFolder(given, startFolder);
    t_kernal kernal;
    if (failed(kernal.init(chain))) {
        chain.addLine(u"添加自动备份失败");
    } else if (failed(kernal.addAutoBackup(chain, u"", path))) {
        chain.addLine(u"添加自动备份失败\n（未插入备份设备，或插入的备份设备不是由本机创建。）");
    } else {
        // The path as a person reads it: the full host path.
        t_str shownPath = path;
        if (auto local = localEnginePath(path)) shownPath = hostText(*local);
        t_str text(u"设置自动备份成功\n\"");
        text += shownPath;
        text += u"\"的所有变化将被自动备份";
        showBox(text, u"沛洛备份 - 操作成功", display);
        return exitDone;
    }
    showChain(chain, display, u"无法添加自动备份");
    return exitFailed;
}

int refuse(const t_commandLine& line) {
    t_errorChain ignored;
    bool display = !failed(initToolkit(ignored, programIcon(u"Pellomar-48.png")));
    showBox(line.raw, u"命令行参数不识别", display);
    return exitFailed;
}

}  // namespace

int runPellomar(const std::vector<std::string>& args) {
    std::error_code ec;
    const std::string startFolder = std::filesystem::current_path(ec).string();
    t_errorChain folderErrors;
    enterProgramFolder(folderErrors);
    // Before the window system starts, as the wizard does: every window asks
    // for "宋体", which only the shipped mapping turns into a face we chose.
    loadFontMapping();
    const t_commandLine line = parseCommandLine(args);
    switch (line.action) {
        case t_commandLine::show:
            return runClient(true, folderErrors);
        case t_commandLine::background:
            return runClient(false, folderErrors);
        case t_commandLine::add:
            return addFromCommandLine(line.path, startFolder, folderErrors);
        case t_commandLine::unrecognised:
            break;
    }
    return refuse(line);
}
