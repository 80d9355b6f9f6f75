// Someone at the screen, for the windows' tests: while the program under
// test sits in a loop of its own (a modal window, a message box, a menu, the
// picker, its main loop), what the person does comes from two timers of a
// window of their own. One person serves the desktop client's and the
// wizard's tests.
//
// - Their own acts (`then`) run one after another on one timer, each only
//   after the one before has returned. An act may bring up a loop of its own
//   (a click that opens a box): a timer is not called again while its call
//   runs, so the answers need the other timer.
// - Their answers to what comes up (`answersBox`, `choosesFromMenu`, `picks`,
//   `answersWindow`, `answers`) are given in the order planned, one at a
//   time, on the other timer.
//
// Every box and menu seen is recorded. A box nobody planned for is kept in
// `unexpected` too and answered (cancel, no or ok), so the run ends and the
// test can look at what it saw; a menu nobody planned for gets `menuEscape`.
// Shown, the person's window is the owner of a dialog under test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "toolkit/wnd.h"

namespace pm::test::gui {

using Texts = std::vector<std::u16string>;

// The boxes, one "caption: text" line each, for a failure's message.
inline std::string boxTexts(const std::vector<plat::ui::testing::MessageBoxInfo>& boxes) {
    std::string out;
    for (const auto& b : boxes) out += plat::narrow(b.caption) + ": " + plat::narrow(b.text) + "\n";
    return out;
}

class Person final : public t_top {
  public:
    // A step returns true once it has done its part; until then it runs
    // again at every tick.
    using Step = std::function<bool()>;
    using MessageBoxInfo = plat::ui::testing::MessageBoxInfo;

    // The window is made at once (the window system must be started); the
    // timers wait for start().
    explicit Person(bool shown = false) {
        namespace ui = plat::ui;
        t_errorChain chain;
        uint32_t style = ui::style::overlapped_window | (shown ? ui::style::visible : 0);
        if (failed(create(chain, nullptr, 0, style, 0, 320, 200)))
            ADD_FAILURE() << "the person's window: " << plat::narrow(chain.join());
    }

    // The person's next act, after the acts before it have returned: a step,
    // or an action done once.
    template <class Act>
    void then(Act act) {
        if constexpr (std::is_void_v<std::invoke_result_t<Act&>>)
            acts_.push_back([act = std::move(act)]() mutable {
                act();
                return true;
            });
        else
            acts_.push_back(Step(std::move(act)));
    }

    // The next message box is answered with this button; seen keeps it.
    void answersBox(int button, std::optional<MessageBoxInfo>* seen = nullptr) {
        Answer a{Answer::Kind::box};
        a.id = button;
        a.seenBox = seen;
        answers_.push_back(std::move(a));
    }
    // The next popup menu: the entry with this id is chosen; seen keeps its
    // entries' texts.
    void choosesFromMenu(int id, Texts* seen = nullptr) {
        Answer a{Answer::Kind::menu};
        a.id = id;
        a.seenMenu = seen;
        answers_.push_back(std::move(a));
    }
    // The next picker: a host path (a folder through "选择此文件夹"), or
    // cancelled with nullopt.
    void picks(std::optional<std::string> hostPath, bool asFolder) {
        Answer a{Answer::Kind::picker};
        a.path = std::move(hostPath);
        a.asFolder = asFolder;
        answers_.push_back(std::move(a));
    }
    // The next window to come up with this title (a dialog opened by the one
    // under test) is handed to act once it is shown.
    void answersWindow(std::u16string title, std::function<void(t_window)> act) {
        Answer a{Answer::Kind::window};
        a.title = std::move(title);
        a.act = std::move(act);
        answers_.push_back(std::move(a));
    }
    // The next answer is this step's, whatever it waits for (a window of the
    // program coming up, a box going). While it waits it has the screen to
    // itself: boxes and menus are left to it.
    void answers(Step step) { answers(std::move(step), false); }

    // Starts the two timers: call before the program's loop runs.
    void start() {
        plat::ui::set_timer(window, actTimer, 30);
        plat::ui::set_timer(window, answerTimer, 20);
    }
    // Stops them and forgets what was left to do (acts the run did not
    // need, such as closing a window that closed itself); true when every
    // answer planned was given.
    bool stop() {
        plat::ui::kill_timer(window, actTimer);
        plat::ui::kill_timer(window, answerTimer);
        bool all = answers_.empty();
        forget();
        return all;
    }
    // Whether everything planned has been done.
    bool done() const { return acts_.empty() && answers_.empty(); }
    void forget() {
        acts_.clear();
        answers_.clear();
        ++plan_;
    }

    std::vector<MessageBoxInfo> boxes;       // every box seen, in order
    std::vector<MessageBoxInfo> unexpected;  // the boxes nobody planned for
    std::vector<Texts> menus;                // every menu seen, in order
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
        if (id == actTimer)
            act();
        else if (id == answerTimer)
            answer();
    }

  private:
    static constexpr uintptr_t actTimer = 1, answerTimer = 2;
    struct Answer {
        enum class Kind { box, menu, picker, window, step } kind;
        int id = 0;
        std::optional<MessageBoxInfo>* seenBox = nullptr;
        Texts* seenMenu = nullptr;
        std::optional<std::string> path;
        bool asFolder = false;
        std::u16string title;
        std::function<void(t_window)> act;
        Step step;
    };

    // Runs `run` unless a call of it is under way further up the stack: an
    // act or answer that waits in a loop of its own is not overtaken by the
    // next one.
    template <class Run>
    void once(bool& running, Run run) {
        if (running) return;
        running = true;
        run();
        running = false;
    }

    void act() {
        once(acting_, [&] {
            if (acts_.empty()) return;
            Step step = std::move(acts_.front());
            acts_.pop_front();
            const int plan = plan_;
            if (!step() && plan == plan_) acts_.push_front(std::move(step));
        });
    }

    void answer() {
        once(answering_, [&] { answerNext(); });
    }

    void answerNext() {
        namespace ui = plat::ui;
        namespace uit = plat::ui::testing;
        Answer* next = answers_.empty() ? nullptr : &answers_.front();
        if (next && next->kind == Answer::Kind::step) {
            Step step = std::move(next->step);
            answers_.pop_front();
            const int plan = plan_;
            if (!step() && plan == plan_) answers(std::move(step), true);
            return;
        }
        if (auto box = uit::current_message_box()) {
            boxes.push_back(*box);
            if (next && next->kind == Answer::Kind::box) {
                if (next->seenBox) *next->seenBox = box;
                int button = next->id;
                answers_.pop_front();
                uit::answer_message_box(button);
                return;
            }
            unexpected.push_back(*box);
            auto has = [&](const char16_t* b) {
                return std::find(box->buttons.begin(), box->buttons.end(), b) != box->buttons.end();
            };
            uit::answer_message_box(has(u"取消") ? ui::id::cancel
                                    : has(u"否") ? ui::id::no
                                                 : ui::id::ok);
            return;
        }
        Texts menu = uit::open_menu_texts();
        if (!menu.empty()) {
            menus.push_back(menu);
            int choice = menuEscape;
            if (next && next->kind == Answer::Kind::menu) {
                if (next->seenMenu) *next->seenMenu = menu;
                choice = next->id;
                answers_.pop_front();
            }
            uit::choose_menu_item(choice);
            return;
        }
        if (next && next->kind == Answer::Kind::picker) {
            if (uit::answer_picker(next->path, next->asFolder)) answers_.pop_front();
            return;
        }
        if (next && next->kind == Answer::Kind::window) {
            t_window w = ui::find_window(next->title);
            if (w == t_window::none || !ui::is_visible(w)) return;
            auto act = std::move(next->act);
            answers_.pop_front();
            uit::pump(30);
            act(w);
        }
    }

    void answers(Step step, bool first) {
        Answer a{Answer::Kind::step};
        a.step = std::move(step);
        if (first)
            answers_.push_front(std::move(a));
        else
            answers_.push_back(std::move(a));
    }

    std::deque<Step> acts_;
    std::deque<Answer> answers_;
    bool acting_ = false, answering_ = false;
    int plan_ = 0;  // counts forget(): a step under way when it came is not put back
};

}  // namespace pm::test::gui
