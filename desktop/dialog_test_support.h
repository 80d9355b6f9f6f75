// The dialogs' tests: a person at the screen of a private world. The person
// is the owner window of the dialog under test; once the dialog runs
// modally, the person's steps run one after another on one timer, and what
// comes up meanwhile (message boxes, menus, the picker) is answered on
// another, in the order the test expects it. Every box and menu seen is
// recorded; a box nobody planned for is still answered (cancel, no or ok)
// so the run ends and the test can look at what it saw.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/kernal.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "tests/support/desktop_world.h"
#include "tests/support/gui_controls.h"
#include "toolkit/font_mapping.h"
#include "toolkit/frame.h"
#include "toolkit/layout_manager.h"
#include "toolkit/toolkit.h"

namespace dialogs_test {

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

// Times of the versions the tests make: 2020-01-01 10:00 UTC, an hour
// later, and the newest (empty) a month later.
constexpr int64_t T1 = 1577872800;
constexpr int64_t T2 = T1 + 3600;
constexpr int64_t T3 = T1 + 30 * 86400;

// The world of the case running now (each DialogTest has its own).
inline const pm::test::desktop::World& world() {
    return pm::test::desktop::world("dialogs");
}

inline std::string lines(const t_errorChain& chain) {
    return plat::narrow(chain.join());
}

class Person : public t_top {
  public:
    ~Person() {
        ui::set_handler(window, nullptr);
        ui::destroy_window(window);
    }

    // The next message box is answered with this button.
    void answerBox(int button) { answers_.push_back({Answer::box, button}); }
    // The next popup menu: the entry with this id is chosen.
    void chooseMenu(int id) { answers_.push_back({Answer::menu, id}); }
    // The next picker: a host path (a folder through "选择此文件夹"), or
    // cancelled with nullopt.
    void pick(std::optional<std::string> hostPath, bool asFolder) {
        answers_.push_back({Answer::picker, 0, std::move(hostPath), asFolder});
    }
    // The next window to come up with this title (a dialog opened by the
    // one under test) is handed to act.
    void whenWindow(std::u16string title, std::function<void(t_window)> act) {
        answers_.push_back({Answer::window, 0, {}, false, std::move(title), std::move(act)});
    }
    // Runs after the steps before it have returned.
    void then(std::function<void()> step) { steps_.push_back(std::move(step)); }

    // Starts the two timers: call before the modal run.
    void start() {
        ui::set_timer(window, stepTimer, 30);
        ui::set_timer(window, answerTimer, 20);
    }
    // Stops them and forgets what was left to do (steps the run did not
    // need, such as closing a window that closed itself); true when every
    // answer planned was given.
    bool stop() {
        ui::kill_timer(window, stepTimer);
        ui::kill_timer(window, answerTimer);
        bool all = answers_.empty();
        steps_.clear();
        answers_.clear();
        return all;
    }

    std::vector<uit::MessageBoxInfo> boxes;  // every box seen, in order
    std::vector<std::vector<std::u16string>> menus;
    // The entry chosen to close a menu nobody planned for (one that does no
    // harm in the window under test); -1 leaves such a menu open.
    int menuEscape = -1;

    // (caption, text) of the boxes seen, for comparing with what a test
    // expects.
    std::vector<std::pair<std::u16string, std::u16string>> seen() const {
        std::vector<std::pair<std::u16string, std::u16string>> out;
        for (const auto& b : boxes) out.push_back({b.caption, b.text});
        return out;
    }

    void onTimer(uintptr_t id) override {
        if (id == stepTimer) {
            if (steps_.empty()) return;
            auto step = std::move(steps_.front());
            steps_.pop_front();
            step();
        } else if (id == answerTimer) {
            answer();
        }
    }

  private:
    static constexpr uintptr_t stepTimer = 1, answerTimer = 2;
    struct Answer {
        enum Kind { box, menu, picker, window } kind;
        int id = 0;
        std::optional<std::string> path;
        bool asFolder = false;
        std::u16string title;
        std::function<void(t_window)> act;
    };

    void answer() {
        const Answer* next = answers_.empty() ? nullptr : &answers_.front();
        if (auto box = uit::current_message_box()) {
            boxes.push_back(*box);
            if (next && next->kind == Answer::box) {
                int button = next->id;
                answers_.pop_front();
                uit::answer_message_box(button);
                return;
            }
            auto has = [&](const char16_t* b) {
                return std::find(box->buttons.begin(), box->buttons.end(), b) != box->buttons.end();
            };
            uit::answer_message_box(has(u"取消") ? ui::id::cancel
                                    : has(u"否") ? ui::id::no
                                                 : ui::id::ok);
            return;
        }
        std::vector<std::u16string> menu = uit::open_menu_texts();
        if (!menu.empty()) {
            menus.push_back(menu);
            int choice = menuEscape;
            if (next && next->kind == Answer::menu) {
                choice = next->id;
                answers_.pop_front();
            }
            uit::choose_menu_item(choice);
            return;
        }
        if (next && next->kind == Answer::picker) {
            if (uit::answer_picker(next->path, next->asFolder)) answers_.pop_front();
            return;
        }
        if (next && next->kind == Answer::window) {
            t_window w = ui::find_window(next->title);
            if (w == t_window::none || !ui::is_visible(w)) return;
            auto act = std::move(next->act);
            answers_.pop_front();
            uit::pump(30);
            act(w);
        }
    }

    std::deque<Answer> answers_;
    std::deque<std::function<void()>> steps_;
};

// A shown owner window (the main window's stand-in), the toolkit started,
// the engine client connected.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        // The face the programs ship for "宋体", as in every window test:
        // fontconfig's current configuration is the process's, so cases
        // that mapped it and cases that did not would draw differently
        // depending on which ran first.
        ASSERT_TRUE(loadFontMapping());
        t_errorChain chain;
        ASSERT_FALSE(failed(initToolkit(chain, ""))) << lines(chain);
        ASSERT_FALSE(failed(kernal.init(chain))) << lines(chain);
        ASSERT_FALSE(failed(person.create(
            chain, nullptr, 0, ui::style::overlapped_window | ui::style::visible, 0, 320, 200)))
            << lines(chain);
        uit::park_pointer();
        uit::pump(50);
    }
    void TearDown() override { person.stop(); }

    // First made, last gone: the engine client and the windows go before
    // the case's world and its engine.
    pm::test::desktop::CaseWorld caseWorld{"dialogs"};
    t_kernal kernal;
    Person person;
};

using pm::test::gui::clickControl;
using pm::test::gui::findControl;
using pm::test::gui::windowOf;

// What a person types into an edit box: its text, replaced.
inline void typeInto(t_control* edit, std::u16string_view text) {
    ASSERT_NE(edit, nullptr);
    ui::set_text(edit->window, text);
    uit::pump();
}

}  // namespace dialogs_test
