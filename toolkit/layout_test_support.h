// Windows for the layout tests: a top-level host and controls of a fixed
// preferred size, created for real, whose places are read back from the
// window system.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui.h"
#include "toolkit/control.h"
#include "toolkit/look_test_env.h"

class Host : public t_top {
  public:
    ~Host() { plat::ui::destroy_window(window); }
};

class Box : public t_control {
  public:
    explicit Box(t_size want, bool* deleted = nullptr) : want(want), deleted(deleted) {}
    ~Box() override {
        if (deleted) *deleted = true;
    }
    t_size preferredSize() override { return want; }

    t_size want;
    bool* deleted;
};

// Where a child sits in its parent's client area.
inline t_rect placeOf(const t_wnd& child) {
    plat::ui::Point p = plat::ui::screen_to_client(
        child.parentWindow, plat::ui::client_to_screen(child.window, {0, 0}));
    plat::ui::Rect c = plat::ui::client_rect(child.window);
    return {p.x, p.y, p.x + c.width(), p.y + c.height()};
}

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(LookEnvironment::started);
        t_errorChain chain;
        ASSERT_FALSE(failed(
            host.create(chain, nullptr, 0, plat::ui::style::overlapped_window, 0, 400, 300)));
    }
    Host host;
};
