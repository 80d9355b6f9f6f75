// Opening files and our programs, the error box, the special folders. The
// box needs the window system (Xvfb in the test runs); opening needs only
// the desktop's application database.
#include "toolkit/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "tests/support/own_screen.h"
#include "tests/support/test_env.h"
#include "toolkit/program_path.h"
#include "toolkit/toolkit.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

t_str native(const std::string& host) {
    t_str p = plat::widen("C:" + host);
    for (char16_t& c : p)
        if (c == u'/') c = u'\\';
    return p;
}

// Processes whose parent is this one, ended (zombies) or not.
// Besides the X server of the test's own screen, which lives as long as the
// process.
int childrenOfThisProcess() {
    int count = 0;
    std::string self = std::to_string(plat::current_pid());
    std::string screen = std::to_string(pm::test::own_screen_server());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        if (entry.path().filename() == screen) continue;
        std::ifstream f(entry.path() / "stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == self) ++count;
    }
    return count;
}

TEST(Shell, ErrorTextsOfTheShellsCodes) {
    struct Case {
        int code;
        const char16_t* start;  // null: counts as success
    } cases[] = {
        {0, u"The operating system is out of memory"},
        {2, u"The specified file was not found."},
        {3, u"The specified path was not found."},
        {5, u"The operating system denied access"},
        {11, u"The .exe file is invalid"},
        {27, u"The file name association is incomplete"},
        {31, u"There is no application associated"},
        {32, u"The specified dynamic-link library"},
        {1, nullptr},
        {4, nullptr},
        {33, nullptr},
    };
    for (const Case& c : cases) {
        const char16_t* text = shellErrorText(c.code);
        if (!c.start) {
            EXPECT_EQ(text, nullptr) << c.code;
        } else {
            ASSERT_NE(text, nullptr) << c.code;
            EXPECT_TRUE(std::u16string_view(text).starts_with(c.start)) << c.code;
        }
    }
}

TEST(Shell, MissingFilesAndDrivesFail) {
    pm::test::isolate();
    pm::test::TempDir dir;
    t_errorChain chain;
    EXPECT_TRUE(failed(openWithShell(native(dir.host() + "/none.txt"), chain)));
    EXPECT_TRUE(failed(openWithShell(u"Q:\\none.txt", chain)));
    EXPECT_EQ(chain.join(),
              u"The specified file was not found.\r\nThe specified path was not found.");
}

// A restored file may be executable; opening it must never run it. Run in a
// fresh process, so the desktop's application database is the empty one
// named here (GLib reads the folders once per process).
TEST(Shell, AnExecutableFileIsOpenedNotRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    pm::test::isolate();
    pm::test::TempDir dir;
    for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        setenv(v, dir.host().c_str(), 1);
    std::string script = dir.host() + "/restored.sh", marker = dir.host() + "/ran";
    pm::test::write_host(script, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(script.c_str(), 0700);
    EXPECT_EXIT(
        {
            t_errorChain chain;
            bool refused = failed(openWithShell(native(script), chain));
            bool ran = std::filesystem::exists(marker);
            // The child ends here, before its own folder's destructor.
            std::filesystem::remove_all(dir.host());
            std::exit(refused && !ran && chain.join() == shellErrorText(31) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Shell, OurOwnProgramsAreStartedWithTheirParameters) {
    pm::test::TempDir dir;
    std::string report = dir.host() + "/report.json";
    t_errorChain chain;
    t_str self;
    ASSERT_FALSE(failed(ownPath(chain, self)));
    // This test program itself, asked to run no test and write its report.
    ASSERT_FALSE(failed(openWithShell(
        self, chain, plat::widen("--gtest_filter=None.None --gtest_output=json:" + report))));
    for (int i = 0; i < 600 && !std::filesystem::exists(report); ++i) plat::sleep_ms(100);
    EXPECT_TRUE(std::filesystem::exists(report));
    // Once it has ended nothing of it is left behind: no zombie waits for
    // this process to exit.
    for (int i = 0; i < 600 && childrenOfThisProcess() > 0; ++i) plat::sleep_ms(100);
    EXPECT_EQ(childrenOfThisProcess(), 0);
}

TEST(Shell, SpecialFolders) {
    EXPECT_EQ(specialFolderPath(0).substr(0, 3), u"C:\\");
    EXPECT_EQ(specialFolderPath(12).substr(0, 3), u"C:\\");
    EXPECT_EQ(specialFolderPath(5), u"");
}

class Owner : public t_top {
  public:
    std::function<void()> tick;
    ~Owner() { ui::destroy_window(window); }
    void onTimer(uintptr_t) override {
        if (tick) tick();
    }
};

TEST(ShowErrors, OneBoxWithEveryLine) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    t_errorChain chain;
    ASSERT_FALSE(failed(initToolkit(chain, "")));
    Owner owner;
    ASSERT_FALSE(failed(owner.create(
        chain, nullptr, 0, ui::style::overlapped_window | ui::style::visible, 0, 200, 100)));
    std::vector<uit::MessageBoxInfo> shown;
    owner.tick = [&] {
        if (auto box = uit::current_message_box()) {
            shown.push_back(*box);
            uit::answer_message_box(ui::id::ok);
        }
    };
    ui::set_timer(owner.window, 1, 20);
    chain.addLine(u"a");
    chain.addLine(u"b");
    showErrors(chain, owner.window);
    showErrors(chain, t_window::none, u"无法添加自动备份");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].caption, u"沛洛备份 - 错误");
    EXPECT_EQ(shown[0].text, u"a\nb");  // the box shows "\r\n" as one line break
    EXPECT_EQ(shown[0].buttons, std::vector<std::u16string>{u"确定"});
    EXPECT_EQ(shown[1].caption, u"无法添加自动备份");
}

}  // namespace
