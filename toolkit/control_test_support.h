// Controls on a real window: a host that records the commands its controls
// send, real pointer events at points of a control, and the host's picture
// to look at colours. Skins can be given plain colours (TestPictures), so a
// test can tell which one a control shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_testing.h"
#include "toolkit/control.h"
#include "toolkit/look_test_env.h"

class CommandHost : public t_top {
  public:
    ~CommandHost() { plat::ui::destroy_window(window); }
    bool onCommand(int code, int id) override {
        commands.push_back({code, id});
        if (then) then();
        return true;
    }
    // (code, id) of every command, in order.
    std::vector<std::pair<int, int>> commands;
    // Run after each command is recorded.
    std::function<void()> then;
};

using Commands = std::vector<std::pair<int, int>>;

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(LookEnvironment::started);
        ASSERT_TRUE(LookEnvironment::mapped);
        plat::ui::testing::park_pointer();
        ASSERT_FALSE(failed(host.create(
            chain, nullptr, 0, plat::ui::style::overlapped_window | plat::ui::style::visible, 0,
            400, 300)));
    }

    // Creates the control in the host and moves it to r; its preferred size
    // has been asked for first, as a layout does.
    template <typename T>
    T& place(T* control, const t_rect& r) {
        controls.emplace_back(control);
        control->preferredSize();
        EXPECT_FALSE(failed(control->create(chain, &host)));
        control->move(r);
        plat::ui::testing::pump(50);
        return *control;
    }

    // Pointer events at a point of the control.
    static void mouse(const t_wnd& control, uint32_t message, plat::ui::Point p) {
        ASSERT_TRUE(plat::ui::testing::mouse(control.window, message, p));
    }
    // Moves onto the control, presses and releases there.
    static void click(const t_wnd& control, plat::ui::Point p) {
        mouse(control, plat::ui::msg::mouse_move, p);
        mouse(control, plat::ui::msg::left_down, p);
        mouse(control, plat::ui::msg::left_up, p);
    }

    // The host's picture; the colour at a point of a control.
    plat::ui::testing::Picture picture() {
        plat::ui::testing::pump(20);
        std::optional<plat::ui::testing::Picture> p = plat::ui::testing::picture_of(host.window);
        EXPECT_TRUE(p);
        return p ? *p : plat::ui::testing::Picture{};
    }
    // Where the control sits in the host's client area.
    t_rect inHost(const t_wnd& control) {
        plat::ui::Point at = plat::ui::screen_to_client(
            host.window, plat::ui::client_to_screen(control.window, {0, 0}));
        t_size s = sizeOf(control.clientRect());
        return {at.x, at.y, at.x + s.cx, at.y + s.cy};
    }
    plat::ui::Colour colourAt(const t_wnd& control, plat::ui::Point p) {
        t_rect r = inHost(control);
        plat::ui::testing::Picture pic = picture();
        int x = r.left + p.x, y = r.top + p.y;
        if (x < 0 || y < 0 || x >= pic.width || y >= pic.height) return 0xFFFFFFFF;
        return pic.at(x, y);
    }

    t_errorChain chain;
    CommandHost host;
    std::vector<std::unique_ptr<t_control>> controls;  // go before the host
};
