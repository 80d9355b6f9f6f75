// The toolkit's push button under real pointer events: its skins at rest,
// under the pointer and pressed, and the click that only a press and a
// release on the button make.
#include "toolkit/button.h"

#include "toolkit/control_test_support.h"

namespace ui = plat::ui;

namespace {

TEST_F(ControlTest, AButtonShowsItsStateAndClicksOnlyOnAReleaseWhileStillPressed) {
    const ui::Colour rest = ui::rgb(0, 0, 200), up = ui::rgb(0, 200, 0), down = ui::rgb(200, 0, 0);
    TestPictures pictures;
    pictures.solidSkin(skin::sheet, rest);
    pictures.solidSkin(skin::buttonUp, up);
    pictures.solidSkin(skin::buttonDown, down);
    t_button& b = place(new t_button(9, u"确定", skin::sheet), {20, 20, 100, 50});
    const ui::Point in{5, 5}, out{120, 5};
    struct Step {
        uint32_t message;
        ui::Point at;
        ui::Colour shows;
        Commands sent;
    } steps[] = {
        {ui::msg::mouse_move, in, up, {}},
        {ui::msg::left_down, in, down, {}},
        {ui::msg::left_up, in, up, {{0, 9}}},
        // A double click counts once: its second press is no press.
        {ui::msg::left_down, in, down, {{0, 9}}},
        {ui::msg::left_up, in, up, {{0, 9}, {0, 9}}},
        {ui::msg::left_double, in, up, {{0, 9}, {0, 9}}},
        {ui::msg::left_up, in, up, {{0, 9}, {0, 9}}},
        // Pressed, then the pointer leaves: the press is forgotten and the
        // release outside clicks nothing.
        {ui::msg::left_down, in, down, {{0, 9}, {0, 9}}},
        {ui::msg::mouse_leave, out, rest, {{0, 9}, {0, 9}}},
        {ui::msg::left_up, out, rest, {{0, 9}, {0, 9}}},
        // Back on the button with the button up: no click either.
        {ui::msg::mouse_move, in, up, {{0, 9}, {0, 9}}},
        {ui::msg::left_up, in, up, {{0, 9}, {0, 9}}},
    };
    int n = 0;
    for (const Step& s : steps) {
        mouse(b, s.message, s.at);
        EXPECT_EQ(colourAt(b, {1, 1}), s.shows)
            << "step " << n << " hovering " << b.hovering << " pressed " << b.pressed;
        EXPECT_EQ(host.commands, s.sent) << "step " << n;
        ++n;
    }
    EXPECT_FALSE(b.pressed);
}

// A parent may end the button with the window it sits in when the click
// arrives (a dialog's "确定" does): nothing of the button is touched after
// it has told its parent.
TEST_F(ControlTest, AButtonMayBeGoneOnceItsClickArrives) {
    place(new t_button(3, u"关闭", skin::sheet), {10, 10, 80, 40});
    ui::Window w = controls.back()->window;
    host.then = [&] { controls.clear(); };
    click(*controls.back(), {5, 5});
    EXPECT_EQ(host.commands, (Commands{{0, 3}}));
    EXPECT_FALSE(ui::is_window(w));
}

}  // namespace
