// Windows on the real window system (under Xvfb in the test runs): the
// routing of real pointer and close events to the slots, the hover rule,
// modal runs and their results, timers inside them, message boxes.
#include "toolkit/wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/ui_testing.h"
#include "toolkit/control.h"
#include "toolkit/dialog.h"
#include "toolkit/toolkit.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

// A skip in SetUp keeps the test's body from running, so without a display these tests are
// reported as skipped and not as failed.
class Gui : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        t_errorChain chain;
        ASSERT_FALSE(failed(initToolkit(chain, "")));
        uit::park_pointer();
    }
};

struct Call {
    uint32_t message;
    ui::Point point;
    uintptr_t wparam;
    // Lets a whole sequence of calls be compared at once, with point and wparam included.
    bool operator==(const Call&) const = default;
};

// Records what reaches the slots. onMouse and onCommand answer true, so what they take does not go
// on to the default handling, and allowClose decides what onClose answers. Behaviour in a timer is
// given by each test as a function.
class Recorder : public t_top {
  public:
    std::vector<Call> mouse;
    bool allowClose = true;
    int destroyed = 0;
    int commands = 0;
    std::vector<t_size> sizes;  // the client size at each onSize
    std::function<void(uintptr_t)> timer;

    bool onMouse(uint32_t message, const ui::Point& p, uintptr_t wparam) override {
        mouse.push_back({message, p, wparam});
        return true;
    }
    bool onClose() override { return allowClose; }
    void onDestroy() override { ++destroyed; }
    // Measured inside the slot, so an entry also shows that the new size was already in force when
    // onSize ran.
    void onSize() override { sizes.push_back(sizeOf(clientRect())); }
    bool onCommand(int, int) override {
        ++commands;
        return true;
    }
    void onTimer(uintptr_t id) override {
        if (timer) timer(id);
    }
};

// Visible from its creation, so these windows need no show_window call.
constexpr uint32_t visibleTop = ui::style::overlapped_window | ui::style::visible;

// Plays thirteen pointer events and expects fourteen calls: two enters are added by the hover
// rule, and the last release, outside the window, does not arrive.
TEST_F(Gui, PointerEventsReachOnMouseWithTheHoverRule) {
    Recorder w;
    t_errorChain chain;
    ASSERT_FALSE(failed(w.create(chain, nullptr, 0, visibleTop, 0, 320, 240)));
    uit::pump(100);
    ASSERT_TRUE(uit::mouse(w.window, ui::msg::mouse_move, {10, 20}));
    uit::mouse(w.window, ui::msg::mouse_move, {11, 22});
    uit::mouse(w.window, ui::msg::left_down, {11, 22});
    uit::mouse(w.window, ui::msg::left_up, {11, 22});
    uit::mouse(w.window, ui::msg::left_double, {11, 22});
    uit::mouse(w.window, ui::msg::left_up, {11, 22});
    uit::mouse(w.window, ui::msg::right_down, {0, 5});
    uit::mouse(w.window, ui::msg::right_up, {0, 5});
    uit::mouse(w.window, ui::msg::mouse_leave, {400, 5});
    uit::mouse(w.window, ui::msg::mouse_move, {30, 31});
    // Pressed inside, released outside: the release belongs to another window.
    uit::mouse(w.window, ui::msg::left_down, {30, 31});
    // x 330 lies beyond the client width of 320. The leave comes while the button is held, so its
    // wparam still carries mk::left.
    uit::mouse(w.window, ui::msg::mouse_leave, {330, 31});
    uit::mouse(w.window, ui::msg::left_up, {330, 31});
    std::vector<Call> expected = {
        {ui::msg::mouse_enter, {0, 0}, 0},  // before the first move, once
        {ui::msg::mouse_move, {10, 20}, 0},
        {ui::msg::mouse_move, {11, 22}, 0},
        {ui::msg::left_down, {11, 22}, ui::mk::left},
        {ui::msg::left_up, {11, 22}, 0},
        {ui::msg::left_double, {11, 22}, ui::mk::left},  // instead of a second press
        {ui::msg::left_up, {11, 22}, 0},
        {ui::msg::right_down, {0, 5}, ui::mk::right},
        {ui::msg::right_up, {0, 5}, 0},
        {ui::msg::mouse_leave, {400, 5}, 0},
        {ui::msg::mouse_enter, {0, 0}, 0},  // hovering again after the leave
        {ui::msg::mouse_move, {30, 31}, 0},
        {ui::msg::left_down, {30, 31}, ui::mk::left},
        {ui::msg::mouse_leave, {330, 31}, ui::mk::left},
    };
    EXPECT_EQ(w.mouse, expected);
    // Cleared by the last leave; only another move could set it again.
    EXPECT_FALSE(w.hovering);
}

TEST_F(Gui, ChildWindowsGetTheirOwnEventsAndTheDefaultGeometry) {
    Recorder top;
    t_errorChain chain;
    ASSERT_FALSE(failed(top.create(chain, nullptr, 0, visibleTop, 0, 0, 0)));
    ui::Size screen = ui::screen_size();
    // The same integer steps in the same order as in create, so that the rounding agrees: a screen
    // 770 high gives 577, then 769.
    int h = screen.cy * 3 / 4, w = h * 4 / 3;
    // The client area has the full computed size, so the rectangle create passes on is not reduced
    // by the frame.
    EXPECT_EQ(sizeOf(top.clientRect()), (t_size{w, h}));
    t_rect wr = top.windowRect();
    EXPECT_EQ(wr.left, (screen.cx - w) / 2);
    EXPECT_EQ(wr.top, (screen.cy - h) / 2);

    Recorder child;
    // Sizes of 0 give a child the same default as a top-level window, measured from the screen and
    // not from its parent.
    ASSERT_FALSE(
        failed(child.create(chain, &top, 7, ui::style::child | ui::style::visible, 0, 0, 0)));
    EXPECT_EQ(child.parentObject, &top);
    EXPECT_EQ(child.parentWindow, top.window);
    EXPECT_EQ(sizeOf(child.clientRect()), (t_size{w, h}));  // until a layout moves it
    // Changes the size from the default to 100 by 50, which is the one entry expected in sizes;
    // the second move keeps that size and adds none.
    child.move({20, 30, 120, 80});
    child.move({10, 30, 110, 80});  // moved, not resized
    // onSize has run, with the new size, before move returns.
    EXPECT_EQ(child.sizes, (std::vector<t_size>{{100, 50}}));
    top.move({100, 100, 500, 400});
    // One entry only: the size at creation is not recorded, because the object was not yet bound
    // when the window got it.
    EXPECT_EQ(top.sizes, (std::vector<t_size>{{400, 300}}));
    uit::pump(100);
    uit::mouse(child.window, ui::msg::mouse_move, {5, 6});
    uit::mouse(child.window, ui::msg::left_down, {5, 6});
    // The enter made by the hover rule, the move and the press. The parent sees none of them.
    EXPECT_EQ(child.mouse.size(), 3u);
    EXPECT_TRUE(top.mouse.empty());
    // Successful creations leave no line behind, so one chain can serve several calls.
    EXPECT_TRUE(chain.empty());
}

TEST_F(Gui, CloseRefusedKeepsTheWindowAndDestroyClearsTheBinding) {
    Recorder w;
    t_errorChain chain;
    ASSERT_FALSE(failed(w.create(chain, nullptr, 0, visibleTop, 0, 200, 100)));
    uit::pump(50);
    // onClose now answers false and handle returns 0 without the default handling, so the window
    // must survive the close box.
    w.allowClose = false;
    ASSERT_TRUE(uit::close_box(w.window));
    EXPECT_TRUE(ui::is_window(w.window));
    EXPECT_EQ(w.destroyed, 0);

    w.allowClose = true;
    // Started while the window still lives, so that the pump below would bring ticks if the timer
    // outlasted the window.
    ui::set_timer(w.window, 1, 10);
    uit::close_box(w.window);
    EXPECT_FALSE(ui::is_window(w.window));
    EXPECT_EQ(w.destroyed, 1);
    // Nothing reaches the object through its old window any more.
    ui::post_message(w.window, ui::msg::command, 5, 0);
    // Sending to a window that is gone answers 0. The posted message before it gets its chance in
    // the pump below, and neither may raise commands.
    EXPECT_EQ(ui::send_message(w.window, ui::msg::command, 5, 0), 0);
    int ticks = 0;
    w.timer = [&](uintptr_t) { ++ticks; };
    uit::pump(60);
    EXPECT_EQ(w.commands, 0);
    EXPECT_EQ(ticks, 0);

    // An object that goes first takes its window with it.
    t_window left;
    {
        Recorder gone;
        ASSERT_FALSE(failed(gone.create(chain, nullptr, 0, visibleTop, 0, 100, 100)));
        // The handle is copied out because the object is gone when it is checked.
        left = gone.window;
    }
    EXPECT_FALSE(ui::is_window(left));
}

TEST_F(Gui, CreationFailuresAppendTheirTexts) {
    // Fails after adding its own line, so the order can be checked: the cause first, then the line
    // create appends.
    struct FailingCreate : Recorder {
        t_result onCreate(t_errorChain& chain) override {
            chain.addLine(u"控件创建失败");
            return failure();
        }
    };
    FailingCreate f;
    t_errorChain chain;
    EXPECT_TRUE(failed(f.create(chain, nullptr, 0, visibleTop, 0, 100, 100)));
    ASSERT_EQ(chain.lines().size(), 2u);
    EXPECT_EQ(chain.lines()[0], u"控件创建失败");
    EXPECT_EQ(chain.lines()[1], u"创建窗口失败");
    EXPECT_FALSE(ui::is_window(f.window));  // destroyed again, and told so
    // The object was bound before onCreate ran, so it hears of the destruction even though create
    // failed.
    EXPECT_EQ(f.destroyed, 1);

    Recorder unknown;
    // Not one of the class names create knows, so it fails before any window is made.
    unknown.className = u"SysMonthCal32";
    t_errorChain chain2;
    EXPECT_TRUE(failed(unknown.create(chain2, nullptr, 0, visibleTop, 0, 100, 100)));
    ASSERT_EQ(chain2.lines().size(), 2u);
    // Only the start is compared; the rest of the line is left open.
    EXPECT_EQ(chain2.lines()[0].substr(0, 4), u"系统错误");
    EXPECT_EQ(chain2.lines()[1], u"创建窗口失败");

    // A child needs a parent window to sit in.
    Recorder orphan;
    t_errorChain chain3;
    // The child style with a null parent gets past the class check and fails when the window
    // itself is created.
    EXPECT_TRUE(failed(orphan.create(chain3, nullptr, 1, ui::style::child, 0, 10, 10)));
    EXPECT_EQ(chain3.lines().back(), u"创建窗口失败");
}

// A dialog whose ticks run a test's function inside the modal loop. doModal does not return until
// the dialog ends, so whatever must happen or be looked at during the run has to be done from
// there.
class TestDialog : public t_dialog {
  public:
    std::function<void(TestDialog&)> onTick;
    bool failCreate = false;
    // Starts as true so that a run without a single tick fails the test and does not pass by
    // accident.
    bool ownerWasEnabled = true;

    t_result onCreate(t_errorChain& chain) override {
        // Fails before the timer and the base's onCreate, so the chain holds only this line and
        // the one from create.
        if (failCreate) {
            chain.addLine(u"页面创建失败");
            return failure();
        }
        ui::set_timer(window, 3, 20);
        return t_dialog::onCreate(chain);
    }
    void onTimer(uintptr_t) override {
        // Read during the run, since the owner is enabled again once doModal has returned.
        if (parentObject) ownerWasEnabled = ui::is_enabled(parentObject->window);
        if (onTick) onTick(*this);
    }
};

TEST_F(Gui, ModalRunsEndWithTheirResults) {
    Recorder owner;
    t_errorChain chain;
    ASSERT_FALSE(failed(owner.create(chain, nullptr, 0, visibleTop, 0, 400, 300)));
    uit::pump(50);

    TestDialog byEnd;
    int ticks = 0;
    byEnd.onTick = [&](TestDialog& d) {
        // Ends at the third tick exactly; the count of 3 checked afterwards also shows that no
        // tick came after the end.
        if (++ticks == 3) d.endDialog(0);  // timers fire inside the modal run
    };
    EXPECT_EQ(byEnd.doModal(&owner, ui::style::overlapped_window, 200, 150), 0);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(byEnd.ownerWasEnabled);
    EXPECT_TRUE(ui::is_enabled(owner.window));

    TestDialog byCloseBox;
    byCloseBox.onTick = [](TestDialog& d) { uit::close_box(d.window); };
    // The close box gives 1, which differs from the 0 passed to endDialog above, so the two ways
    // out can be told apart.
    EXPECT_EQ(byCloseBox.doModal(&owner, ui::style::overlapped_window, 200, 150), 1);
    EXPECT_TRUE(ui::is_enabled(owner.window));

    // A modal run inside a modal run returns to the outer one.
    TestDialog outer, inner;
    int innerResult = 0;
    outer.onTick = [&](TestDialog& d) {
        inner.onTick = [](TestDialog& i) { i.endDialog(5); };
        // Blocks inside the outer dialog's tick until the inner one ends with 5; only then does
        // the outer end with 4. The different numbers would show a result that reached the wrong
        // loop.
        innerResult = inner.doModal(&d, ui::style::overlapped_window, 100, 100);
        d.endDialog(4);
    };
    EXPECT_EQ(outer.doModal(&owner, ui::style::overlapped_window, 200, 150), 4);
    EXPECT_EQ(innerResult, 5);
    // The inner dialog's owner is the outer dialog, which must be disabled in its turn.
    EXPECT_FALSE(inner.ownerWasEnabled);
}

TEST_F(Gui, AModalWindowThatCannotBeCreatedShowsItsErrorsAndReturnsMinusOne) {
    Recorder owner;
    t_errorChain chain;
    ASSERT_FALSE(failed(owner.create(chain, nullptr, 0, visibleTop, 0, 400, 300)));
    struct Case {
        // Makes the dialog fail in one of two places: in the test's own onCreate, or in the
        // dialog's layout because of an item that is null.
        std::function<void(TestDialog&)> spoil;
        std::u16string text;
    } cases[] = {
        {[](TestDialog& d) { d.failCreate = true; }, u"页面创建失败\n创建窗口失败"},
        {[](TestDialog& d) {
             d.addLine(side::top);
             d.addItem(side::left, nullptr);
         },
         u"LayoutManager::Line::Item 无效的窗口句柄\n向导创建失败\n创建窗口失败"},
    };
    for (const Case& c : cases) {
        std::optional<uit::MessageBoxInfo> shown;
        // doModal is held up by the error box, so the answer has to come from a timer that fires
        // while the box is open. The owner's timer is used because the dialog's window has already
        // been destroyed.
        owner.timer = [&](uintptr_t) {
            if (auto box = uit::current_message_box()) {
                shown = box;
                uit::answer_message_box(ui::id::ok);
            }
        };
        ui::set_timer(owner.window, 9, 20);
        TestDialog d;
        // Done before doModal, because the faults take effect while the window is being created.
        c.spoil(d);
        EXPECT_EQ(d.doModal(&owner, ui::style::overlapped_window, 200, 150), -1);
        EXPECT_TRUE(ui::is_enabled(owner.window));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->caption, u"沛洛备份 - 错误");
        // The box shows the chain's lines joined by line breaks, the cause first and the text from
        // create last.
        EXPECT_EQ(shown->text, c.text);
        EXPECT_EQ(shown->buttons, std::vector<std::u16string>{u"确定"});
        // The failed dialog's end does not end the loop it was started from.
        ui::kill_timer(owner.window, 9);
        // If the failed dialog had left a quit of its own behind, the loop below would return that
        // code and not 42.
        ui::post_quit(42);
        EXPECT_EQ(runMessageLoop(0), 42);
    }
}

TEST_F(Gui, ADialogCreatesAndLaysOutItsControls) {
    struct Box : t_control {
        t_size preferredSize() override { return {50, 20}; }
    };
    Recorder owner;
    t_errorChain chain;
    ASSERT_FALSE(failed(owner.create(chain, nullptr, 0, visibleTop, 0, 400, 300)));
    TestDialog d;
    auto* box = new Box;
    d.addLine(side::top);
    d.addItem(side::left, box);
    t_rect placed;
    d.onTick = [&](TestDialog& self) {
        // Taken during the run, while the control's window still exists.
        placed = box->windowRect();
        self.endDialog(7);
    };
    EXPECT_EQ(d.doModal(&owner, ui::style::overlapped_window, 200, 150), 7);
    EXPECT_EQ(box->parentObject, &d);
    // The size the control prefers. Had the layout not moved it, it would still have the default
    // of three quarters of the screen's height.
    EXPECT_EQ(sizeOf(placed), (t_size{50, 20}));  // its piece, not the default geometry
}

TEST_F(Gui, MessageBoxesLabelTheirButtonsInChineseAndReturnTheAnswer) {
    Recorder owner;
    t_errorChain chain;
    ASSERT_FALSE(failed(owner.create(chain, nullptr, 0, visibleTop, 0, 300, 200)));
    // The answers are not always the first button, so a box that returned a fixed result would
    // fail: ok_cancel is answered with cancel and yes_no_cancel with no.
    struct Case {
        uint32_t type;
        int answer;
        std::vector<std::u16string> buttons;
    } cases[] = {
        {ui::mb::ok, ui::id::ok, {u"确定"}},
        {ui::mb::ok_cancel | ui::mb::icon_question, ui::id::cancel, {u"确定", u"取消"}},
        {ui::mb::yes_no | ui::mb::icon_warning, ui::id::yes, {u"是", u"否"}},
        {ui::mb::yes_no_cancel, ui::id::no, {u"是", u"否", u"取消"}},
    };
    for (const Case& c : cases) {
        std::optional<uit::MessageBoxInfo> shown;
        // message_box returns only after an answer, so the timer looks for the box and gives it.
        // The function refers to this round's variables and is replaced in the next round before a
        // new box opens.
        owner.timer = [&](uintptr_t) {
            if (auto box = uit::current_message_box()) {
                shown = box;
                uit::answer_message_box(c.answer);
            }
        };
        ui::set_timer(owner.window, 1, 20);
        EXPECT_EQ(ui::message_box(owner.window, u"真的停止备份么？", u"沛洛备份", c.type),
                  c.answer);
        // Stays empty if no box was seen, which stops the test before the comparisons read it.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->caption, u"沛洛备份");
        EXPECT_EQ(shown->text, u"真的停止备份么？");
        EXPECT_EQ(shown->buttons, c.buttons);
    }
}

}  // namespace

namespace {

// A window that paints a fill and the drawing context's marks and texts.
class Painter : public t_wndEx {
  public:
    std::function<void(ui::DrawContext&, const t_rect&)> draw;
    void paint(ui::DrawContext& dc) override {
        // Without a function nothing is painted, not even the default face, because the base's
        // paint is not called.
        if (draw) draw(dc, clientRect());
    }
};

// The function of the same name in wnd.cpp is local to that file, so the test needs its own.
ui::Rect toUi(const t_rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

TEST_F(Gui, ScreenshotsShowChildrenOverTheirParentAndAreComparedWithTheKeptOnes) {
    const ui::Colour face = ui::rgb(0xDD, 0xE6, 0xF0);
    Painter top, clear, marks;
    top.draw = [&](ui::DrawContext& dc, const t_rect& r) {
        dc.fill_rect(toUi(r), face);
        // Squares 20 wide at steps of 30: the first spans 0 to 20 and the last 210 to 230, inside
        // the width of 240.
        for (int i = 0; i < 8; ++i)
            dc.fill_rect({i * 30, 100, i * 30 + 20, 120}, ui::rgb(40 * i, 90, 255 - 30 * i));
    };
    // A child that paints nothing shows what its parent painted beneath it.
    clear.draw = nullptr;
    marks.draw = [](ui::DrawContext& dc, const t_rect& r) {
        dc.fill_rect(toUi(r), ui::rgb(255, 255, 255));
        dc.frame_rect(toUi(r), ui::rgb(0x80, 0x80, 0x80));
        // The marks stand in rows 18 apart, each 12 high, with the texts beside them from x 24.
        dc.check_box({6, 6, 18, 18}, true, true);
        dc.check_box({6, 24, 18, 36}, false, true);
        dc.option_mark({6, 42, 18, 54}, true, true);
        dc.option_mark({6, 60, 18, 72}, false, false);
        dc.dropdown_arrow({100, 8, 105, 13}, 0);
        dc.draw_text({24, 6, 110, 18}, u"沛洛备份", ui::dt::single_line | ui::dt::vcentre);
        // Colour and font hold for the texts that follow until they are set again, so the order of
        // these calls is part of the picture.
        dc.set_text_colour(0xFF0000);
        dc.set_font(ui::create_font({u"宋体", 12, false, true}));
        dc.draw_text({24, 24, 110, 36}, u"打开资料(&O)", ui::dt::single_line | ui::dt::vcentre);
        dc.set_text_colour(0);
        dc.set_font(ui::create_font({u"宋体", 12, true, false}));
        dc.draw_text({24, 42, 110, 54}, u"版本信息", ui::dt::single_line | ui::dt::vcentre);
        dc.set_font(ui::create_font({u"宋体", 14, false, false}));
        dc.draw_text({24, 58, 110, 74}, u"设备管理", ui::dt::single_line | ui::dt::vcentre);
    };
    t_errorChain chain;
    ASSERT_FALSE(failed(top.create(chain, nullptr, 0, visibleTop, 0, 240, 130)));
    ASSERT_FALSE(
        failed(clear.create(chain, &top, 1, ui::style::child | ui::style::visible, 0, 0, 0)));
    ASSERT_FALSE(
        failed(marks.create(chain, &top, 2, ui::style::child | ui::style::visible, 0, 0, 0)));
    // The children were created with the default size, far larger than the parent; these moves put
    // them where the kept picture has them.
    clear.move({10, 10, 110, 90});
    // Gives a client area of 112 by 80, which holds the marks and texts that reach 110 across and
    // 74 down.
    marks.move({120, 10, 232, 90});
    // The paints have to be worked off before the picture is taken.
    uit::pump(100);

    std::string detail;
    EXPECT_TRUE(uit::matches_kept_screenshot(top.window, "window-base", &detail)) << detail;
    // With this variable set the test ends here, before it paints the picture that is meant to
    // differ.
    if (std::getenv("PELLOMAR_UPDATE_SCREENSHOTS")) return;
    // The comparison tells a changed picture from the kept one.
    clear.draw = [](ui::DrawContext& dc, const t_rect& r) {
        dc.fill_rect(toUi(r), ui::rgb(200, 0, 0));
    };
    // A new draw function alone changes nothing on the screen; the window must be invalidated and
    // the paint pumped through before comparing.
    ui::invalidate(clear.window);
    uit::pump(50);
    EXPECT_FALSE(uit::matches_kept_screenshot(top.window, "window-base", &detail));
    // The differing picture is left for a person to look at; this one differs
    // on purpose.
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR means /tmp. A file that is not there is no error for remove.
    std::filesystem::remove(std::string(tmp && *tmp ? tmp : "/tmp") + "/window-base.png");
}

}  // namespace
