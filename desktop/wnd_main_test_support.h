// The main window's tests: the real window on the window system (Xvfb in
// the test runs), the real engine it starts, devices written beforehand in
// this process's private world, and a person (tests/support/gui_person.h)
// who answers what the window asks (message boxes, menus, the picker, its
// password prompt and modal windows) from timers of their own, which keep
// firing inside the window's modal loops.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/main_items.h"
#include "desktop/wnd_main.h"
#include "desktop/wnd_password.h"
#include "engine/base/digest.h"
#include "platform/ui_testing.h"
#include "platform/ui_tray_testing.h"
#include "platform/unicode.h"
#include "tests/support/desktop_world.h"
#include "tests/support/gui_controls.h"
#include "tests/support/gui_person.h"
#include "toolkit/font_mapping.h"
#include "toolkit/toolkit.h"

namespace mainwnd {

namespace ui = plat::ui;
namespace uit = plat::ui::testing;
namespace fs = std::filesystem;
using Files = pm::test::desktop::Files;
using Texts = std::vector<std::u16string>;

// The versions the tests browse: 2020-01-01 18:00 and 19:00 in Beijing,
// and the newest (empty, as the engine's own pass leaves it) a month later.
constexpr int64_t T1 = 1577872800;
constexpr int64_t T2 = T1 + 3600;
constexpr int64_t T3 = T1 + 30 * 86400;

// The world of the case running now (MainWindow's own).
inline const pm::test::desktop::World& world() {
    return pm::test::desktop::world("main");
}

// A device of this host on drive `letter` protected by a password, as the
// device wizard makes one: this host keeps the key for writing, not for
// reading, so browsing asks for the password.
inline pm::test::desktop::Device makeLockedDevice(
    char letter, const std::string& password,
    const std::vector<std::pair<int64_t, Files>>& versions, int64_t last) {
    return pm::test::desktop::makeDevice(letter, versions, last, password);
}

using pm::test::gui::findControl;

using pm::test::gui::Person;

// The person's answer to the window's next password prompt: seen keeps its
// text; the password is typed (remember ticked when asked) and "确定" or
// "取消" clicked.
inline void answersPrompt(Person& person, t_wndMain& main, const std::u16string& password,
                          bool remember, bool ok, std::u16string* seen = nullptr) {
    person.answers([=, &main] {
        t_wndPassword* prompt = main.passwordPrompt;
        if (!prompt || !ui::is_visible(prompt->window)) return false;
        uit::pump(30);
        if (seen) *seen = prompt->prompt;
        ui::set_text(prompt->passwordBox->window, password);
        if (remember) {
            uit::mouse(prompt->rememberBox->window, ui::msg::mouse_move, {6, 6});
            uit::mouse(prompt->rememberBox->window, ui::msg::left_down, {6, 6});
            uit::mouse(prompt->rememberBox->window, ui::msg::left_up, {6, 6});
        }
        uit::pump();
        t_control* button = findControl(*prompt, ok ? u"确定" : u"取消");
        if (!button) return false;
        uit::click_button(button->window);
        return true;
    });
}

inline std::string text(const std::u16string& s) {
    return plat::narrow(s);
}

class MainWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        // Beijing time, as the window's users read it.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        recorded = pm::test::desktop::opened_file();
        fs::remove(recorded);
        ASSERT_TRUE(uit::private_session_bus());
        ASSERT_TRUE(loadFontMapping());
        t_errorChain chain;
        ASSERT_FALSE(failed(initToolkit(chain, {})));
        uit::park_pointer();
    }
    void TearDown() override {
        main.reset();
        person.reset();
    }

    static void write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Creates and shows the window. Its own timer is stopped unless asked
    // for: the tests run its ticks themselves, one at a time.
    // beforeTick runs before the first tick (a person's answers to it).
    void open(bool ownTimer = false, const std::function<void()>& beforeTick = {}) {
        person = std::make_unique<Person>();
        person->start();
        main = std::make_unique<t_wndMain>();
        t_errorChain chain;
        ASSERT_FALSE(failed(main->createMain(chain))) << text(chain.join());
        if (!ownTimer) ui::kill_timer(main->window, t_wndMain::statusTimer);
        ui::show_window(main->window, true);
        uit::pump(50);
        if (beforeTick) beforeTick();
        if (!ownTimer) tick();
    }
    // One tick of the window's timer.
    void tick() {
        uit::pump();
        main->onTimer(t_wndMain::statusTimer);
        uit::pump();
    }
    // Waits until the person has done everything asked of them.
    void settle() {
        ASSERT_TRUE(uit::wait_for([&] { return person->done(); })) << "the person still waits";
        uit::pump();
    }

    // A person's click on a toolkit control (a button, a link, a picture).
    static void click(t_wndEx* control) {
        uit::mouse(control->window, ui::msg::mouse_move, {4, 4});
        uit::mouse(control->window, ui::msg::left_down, {4, 4});
        uit::mouse(control->window, ui::msg::left_up, {4, 4});
        uit::pump();
    }
    // Opens a drop-down's menu; the person chooses from it.
    void chooseFrom(t_dropdown* d, int index, Texts* seen = nullptr) {
        person->choosesFromMenu(index, seen);
        uit::mouse(d->window, ui::msg::mouse_move, {5, 5});
        uit::mouse(d->window, ui::msg::left_down, {5, 5});
        uit::mouse(d->window, ui::msg::left_up, {5, 5});
        settle();
    }
    // "历史版本", then the day in the picker; the list follows at the next tick.
    void showDay(int year, int month, int day) {
        if (main->versionChoice->selected() != 1) {
            const t_rect r = main->versionChoice->options[1]->hitRect;
            uit::mouse(main->versionChoice->window, ui::msg::left_up,
                       {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            uit::pump();
        }
        ASSERT_TRUE(uit::pick_date(main->dayPicker->window, year, month, day));
        uit::pump();
        tick();
    }
    void menuCommand(int id) {
        ASSERT_TRUE(uit::activate_menu_bar_item(main->window, id));
        uit::pump();
    }

    Texts rows(int column = 0) {
        Texts out;
        for (int i = 0; i < main->fileList->count(); ++i)
            out.push_back(uit::list_view_text(main->fileList->window, i, column));
        return out;
    }
    int rowOf(std::u16string_view name) {
        Texts r = rows();
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] == name) return int(i);
        ADD_FAILURE() << "no row " << text(std::u16string(name));
        return -1;
    }
    void clickRow(std::u16string_view name, uint32_t how = ui::msg::left_up) {
        ASSERT_TRUE(uit::click_list_row(main->fileList->window, rowOf(name), how));
        uit::pump();
    }
    Texts timeTexts() {
        Texts out;
        for (int i = 0; i < main->timeChoice->itemCount(); ++i)
            out.push_back(main->timeChoice->itemAt(i)->titleText());
        return out;
    }
    static std::u16string host(char letter) { return plat::widen(world().drive(letter)); }

    // First made, last gone: the windows and the person go before the
    // case's world and its engine.
    pm::test::desktop::CaseWorld caseWorld{"main"};
    std::string recorded;
    std::unique_ptr<Person> person;
    std::unique_ptr<t_wndMain> main;
};

}  // namespace mainwnd
