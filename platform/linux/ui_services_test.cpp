// The window system's services on a real display: system controls reporting
// to their parent, popup menus and the menu bar, the file-or-folder picker,
// opening files with the default application, the user's special folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_testing.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;
namespace fs = std::filesystem;

namespace {

// This binary's own home, configuration and application folders, set before
// GLib reads (and keeps) them. The user's own default application for a
// type wins over the system's.
const std::string home = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellomar-ui-XXXXXX";
    // mkdtemp() writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    std::string h = mkdtemp(tmpl.data());
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    unsetenv("XDG_DATA_DIRS");  // the system's icons and types, as a desktop has them
    fs::create_directories(h + "/.config");
    fs::create_directories(h + "/.local/share/applications");
    return h;
}();

// The home goes with what is in it when the process exits.
const struct RemoveHome {
    // Declared after home and therefore destroyed before it, while the path is still valid. The
    // error_code form keeps a failed removal from throwing out of a destructor.
    ~RemoveHome() {
        std::error_code ec;
        fs::remove_all(home, ec);
    }
} removeHome;

// The temporary stream is closed at the end of the statement, so the content is written out before
// the caller goes on.
void write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

class Services : public ::testing::Test {
  protected:
    // The skip returns from SetUp at once, so without a display the toolkit is not initialised.
    // Parking the pointer keeps the real one from sending enter and motion events to the test
    // windows.
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(ui::init());
        uit::park_pointer();
    }
};

// A window procedure that records what arrives and runs a callback on timers.
struct Recorder : ui::Handler {
    std::vector<ui::Message> got;
    std::function<void()> onTimer;
    intptr_t handle(ui::Window w, const ui::Message& m) override {
        // Timers also fire inside the nested loops of popups and pickers, which is how a test acts
        // while the call that opened them is still blocking.
        if (m.id == ui::msg::timer && onTimer) onTimer();
        // How many paint and timer messages arrive depends on timing, so recording them would make
        // comparisons unstable.
        if (m.id != ui::msg::paint && m.id != ui::msg::timer) got.push_back(m);
        return ui::default_handling(w, m);
    }
    // Splits wparam into its notification code and its id: 0x03000003 gives {0x300, 3}.
    std::vector<std::pair<int, int>> commands() const {
        std::vector<std::pair<int, int>> out;
        for (const ui::Message& m : got)
            if (m.id == ui::msg::command)
                out.push_back({int(m.wparam >> 16), int(m.wparam & 0xFFFF)});
        return out;
    }
};

// The window keeps a pointer to the recorder, which therefore has to outlive it. The tests destroy
// the window before the recorder leaves scope.
ui::Window topWindow(Recorder& r, const ui::Menu* menu = nullptr) {
    ui::WindowParams p;
    p.title = u"沛洛备份 v1.0";
    p.style = ui::style::overlapped_window | ui::style::visible;
    p.rect = {100, 100, 500, 400};
    p.handler = &r;
    p.menu_bar = menu;
    ui::Window w = ui::create_window(p);
    uit::pump(50);
    return w;
}

TEST_F(Services, SystemControlsReportToTheirParent) {
    Recorder parent;
    ui::Window top = topWindow(parent);
    ui::WindowParams b;
    b.kind = ui::Kind::button;
    b.title = u"取消";
    b.style = ui::style::child | ui::style::visible;
    b.parent = top;
    b.id = 2;
    b.rect = {10, 10, 74, 34};
    ui::Window button = ui::create_window(b);
    // Copied from the button, so the parent, rectangle and visible child style carry over and only
    // the differences are set.
    ui::WindowParams e = b;
    e.kind = ui::Kind::edit;
    e.title = u"";
    e.id = 3;
    e.style |= ui::style::edit_password;
    ui::Window edit = ui::create_window(e);
    ASSERT_NE(button, ui::Window::none);
    ASSERT_NE(edit, ui::Window::none);
    EXPECT_EQ(ui::get_text(button), u"取消");
    // Setting the text from code also makes the edit report a change: it is the {0x300, 3}
    // expected below, ahead of the button's click.
    ui::set_text(edit, u"密码");
    EXPECT_EQ(ui::get_text(edit), u"密码");
    ASSERT_TRUE(uit::click_button(button));
    ui::enable_window(button, false);
    EXPECT_FALSE(ui::is_enabled(button));
    uit::pump(20);
    EXPECT_EQ(parent.commands(), (std::vector<std::pair<int, int>>{{0x300, 3}, {0, 2}}));
    EXPECT_EQ(ui::find_window(u"沛洛备份 v1.0"), top);
    // The title has to match in full; its beginning is not enough.
    EXPECT_EQ(ui::find_window(u"沛洛备份"), ui::Window::none);
    ui::destroy_window(top);
    EXPECT_FALSE(ui::is_window(button));  // children go with their parent
}

TEST_F(Services, PopupMenusReturnTheChoiceAsACommandAfterClosing) {
    Recorder r;
    ui::Window w = topWindow(r);
    ui::Menu menu{
        {{u"打开目录", 8}, {u"恢复目录", 9, true}, {u"", 0, false, true}, {u"添加自动备份", 7}}};
    std::vector<std::u16string> shown;
    bool returnedBeforeCommand = false;
    r.onTimer = [&] {
        // The timer keeps firing. Until the popup is open the texts come back empty and the next
        // tick tries again; once they have been read, later ticks do nothing.
        if (shown.empty()) {
            shown = uit::open_menu_texts();
            uit::choose_menu_item(9);
        }
    };
    ui::set_timer(w, 1, 30);
    ui::popup_menu(w, menu, ui::client_to_screen(w, {20, 20}), ui::align_left | ui::align_top);
    // Has to be read before pump(), which delivers the posted command. An empty list here shows
    // that the call returned first.
    returnedBeforeCommand = r.commands().empty();
    uit::pump(20);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"打开目录", u"恢复目录", u"", u"添加自动备份"}));
    EXPECT_TRUE(returnedBeforeCommand);
    EXPECT_EQ(r.commands(), (std::vector<std::pair<int, int>>{{0, 9}}));

    // The empty list's entry has the id -1, which arrives as 0xFFFF.
    r.got.clear();
    // Emptied so that the new callback acts again; the timer set for the first popup is still
    // running and serves this one too.
    shown.clear();
    r.onTimer = [&] {
        if (shown.empty()) {
            shown = uit::open_menu_texts();
            uit::choose_menu_item(-1);
        }
    };
    ui::popup_menu(w, ui::Menu{{{u"没有选项", -1}}}, ui::client_to_screen(w, {5, 5}),
                   ui::align_right | ui::align_bottom);
    uit::pump(20);
    EXPECT_EQ(r.commands(), (std::vector<std::pair<int, int>>{{0, 0xFFFF}}));
    ui::destroy_window(w);
}

TEST_F(Services, TheMenuBarShowsMnemonicsAndSendsItsCommands) {
    Recorder r;
    ui::Menu bar{{{u"文件(&F)",
                   0,
                   false,
                   false,
                   false,
                   {{u"打开资料(&O)", 8}, {u"", 0, false, true}, {u"退出(&X)", 19}}},
                  {u"设备(&F)", 0, false, false, false, {{u"设备管理(&M)...", 2}}},
                  {u"A && B_c", 0, false, false, false, {{u"x", 1}}}}};
    ui::Window w = topWindow(r, &bar);
    EXPECT_EQ(uit::menu_bar_labels(w),
              (std::vector<std::string>{"文件(_F)", "设备(_F)", "A & B__c"}));
    // The rectangle {100, 100, 500, 400} holds edges, not sizes: 500 - 100 is 400 wide and 400 -
    // 100 is 300 high, with nothing taken off for the bar.
    EXPECT_EQ(ui::client_rect(w),
              (ui::Rect{0, 0, 400, 300}));  // the menu sits above the client area
    // The entry sits inside the first submenu, so finding it takes more than the bar's own
    // children.
    ASSERT_TRUE(uit::activate_menu_bar_item(w, 19));
    uit::pump(20);
    EXPECT_EQ(r.commands(), (std::vector<std::pair<int, int>>{{0, 19}}));
    ui::destroy_window(w);
}

// Covers a file, a folder and a cancelled picker, the last being the empty answer.
TEST_F(Services, ThePickerReturnsAFileOrTheFolderShown) {
    Recorder r;
    ui::Window w = topWindow(r);
    fs::create_directories(home + "/文档/旧");
    write(home + "/文档/a.txt", "a");
    struct Case {
        std::optional<std::string> answer;
        bool asFolder;
    } cases[] = {{home + "/文档/a.txt", false}, {home + "/文档/旧", true}, {std::nullopt, false}};
    for (const Case& c : cases) {
        bool answered = false;
        r.onTimer = [&] {
            // The picker may not be up at the first tick. The flag stays false until an answer is
            // accepted, so the timer retries and then answers no second time.
            if (!answered) answered = uit::answer_picker(c.answer, c.asFolder);
        };
        ui::set_timer(w, 1, 50);
        EXPECT_EQ(ui::pick_file_or_folder(w, u"请选择需要加入自动备份的文件："), c.answer);
        EXPECT_TRUE(answered);
    }
    ui::destroy_window(w);
}

TEST_F(Services, OpeningAFileUsesTheDefaultApplicationForItsType) {
    std::string apps = home + "/.local/share/applications";
    // The "viewer" is just cp: it copies the opened file to a known place, so the copy's existence
    // proves that the application was started with the file's path.
    write(apps + "/pellomar-test-viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Viewer\nExec=cp %f " + home +
              "/opened\nMimeType=text/plain;\n");
    write(home + "/.config/mimeapps.list",
          "[Default Applications]\ntext/plain=pellomar-test-viewer.desktop\n");
    write(home + "/note.txt", "沛洛");
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    write(home + "/blob.bin", std::string("\x00\x01\x02\xff\xfe", 5));
    EXPECT_EQ(ui::open_with_default(home + "/missing.txt"), ui::OpenResult::not_found);
    EXPECT_EQ(ui::open_with_default(home + "/blob.bin"), ui::OpenResult::no_association);
    ASSERT_EQ(ui::open_with_default(home + "/note.txt"), ui::OpenResult::ok);
    // The application runs as a separate process and may finish after the call returns, so its
    // result is polled for a limited number of rounds.
    for (int i = 0; i < 500 && !fs::exists(home + "/opened"); ++i) uit::pump(10);
    EXPECT_TRUE(fs::exists(home + "/opened"));
}

TEST_F(Services, SpecialFoldersAreTheUsersXdgFoldersOrHome) {
    fs::create_directories(home + "/桌面");
    // $HOME stays literal in the text written; the lookup has to expand it to the test's home. The
    // second folder is deliberately not created.
    write(home + "/.config/user-dirs.dirs",
          "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/gone\"\n");
    EXPECT_EQ(ui::special_folder(ui::SpecialFolder::desktop), home + "/桌面");
    EXPECT_EQ(ui::special_folder(ui::SpecialFolder::documents), home);  // configured but missing
}

}  // namespace
