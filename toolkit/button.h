// A push button drawn by the toolkit: its normal skin at rest (0: none, the
// parent shows through), the raised skin under the pointer and the sunken
// skin while pressed, with an optional masked icon left of its centred text.
// A click is a press and a release on the button; leaving it in between
// forgets the press, so a release outside never clicks. UI thread.
#pragma once

#include <string_view>

#include "toolkit/control.h"
#include "toolkit/skin.h"

class t_button : public t_control {
  public:
    // icon: a masked picture file in "image" (empty: none).
    t_button(int id, std::u16string_view title, int normalSkin, std::u16string_view icon = {});

    // The text, the icon and 4 pixels beside it, plus 4 pixels all round.
    t_size preferredSize() override;
    void paint(plat::ui::DrawContext& dc) override;
    // Every mouse message is taken; a click notifies notification::clicked.
    bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam) override;

    int normalSkin;
    t_skinBitmap icon;
    // Between a press and its release, while the pointer stays on the button.
    bool pressed = false;
};

// The press rule buttons and links share: a press shows the pressed look;
// its release clicks (notification::clicked); the pointer leaving or
// entering forgets the press. Repaints the control on every change.
void pressRule(t_control& control, bool& pressed, uint32_t message);
