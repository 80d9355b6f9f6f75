// The list controls' tests: a shown top-level window that records what its
// children report, on the real window system (Xvfb in the test runs).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "toolkit/control.h"
#include "toolkit/look_test_env.h"

class ListHost : public t_top {
  public:
    // (code, id) of every command and notification, in order.
    std::vector<std::pair<int, int>> commands;
    std::vector<std::pair<uint32_t, int>> notes;
    std::function<void(int code, int id)> onCommandDo;
    std::function<void()> onTimerDo;

    ~ListHost() { plat::ui::destroy_window(window); }
    bool onCommand(int code, int id) override {
        commands.push_back({code, id});
        if (onCommandDo) onCommandDo(code, id);
        return true;
    }
    bool onNotify(intptr_t*, const plat::ui::NotifyHeader* h, uintptr_t) override {
        notes.push_back({h->code, int(h->id)});
        return true;
    }
    void onTimer(uintptr_t) override {
        if (onTimerDo) onTimerDo();
    }
};

class ListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(LookEnvironment::started);
        t_errorChain chain;
        ASSERT_FALSE(failed(host.create(
            chain, nullptr, 0, plat::ui::style::overlapped_window | plat::ui::style::visible, 0,
            480, 360)));
        plat::ui::testing::park_pointer();
        plat::ui::testing::pump(50);
    }

    // Creates the control in the host at r.
    template <typename C>
    void place(C& control, const t_rect& r) {
        t_errorChain chain;
        ASSERT_FALSE(failed(control.create(chain, &host))) << plat::narrow(chain.join());
        control.move(r);
        plat::ui::testing::pump(50);
    }

    ListHost host;
};
