// The dialogs' tests: a person at the screen of a private world
// (tests/support/gui_person.h) whose shown window is the owner of the dialog
// under test; once the dialog runs modally, the person's acts run one after
// another, and what comes up meanwhile (message boxes, menus, the picker,
// other dialogs) is answered in the order the test expects it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/kernal.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "tests/support/desktop_world.h"
#include "tests/support/gui_controls.h"
#include "tests/support/gui_person.h"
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

using pm::test::gui::Person;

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
        person = std::make_unique<Person>(true);
        ASSERT_NE(person->window, t_window::none);
        uit::park_pointer();
        uit::pump(50);
    }
    void TearDown() override {
        if (person) person->stop();
    }

    // First made, last gone: the engine client and the windows go before
    // the case's world and its engine.
    pm::test::desktop::CaseWorld caseWorld{"dialogs"};
    t_kernal kernal;
    std::unique_ptr<Person> person;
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
