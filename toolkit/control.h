// The base of every child control that a layout places: an id for its
// notifications, a visible flag that layouts honour, and the preferred size
// the layouts ask for. The controls themselves derive from it.
//
// After the slots of t_wndEx a control has three more, in this order: its
// virtual destructor (layouts delete their controls through it), its
// preferred size and its creation styles.
//
// Layout managers own their controls and delete them through this class's
// virtual destructor. UI thread.
#pragma once

#include <cstdint>

#include "toolkit/geometry.h"
#include "toolkit/wnd.h"

// The codes controls send to their parent with their id, as a command.
namespace notification {
constexpr int clicked = 0;        // a button, a link, a picture; a drop-down's menu choice
constexpr int toggled = 0xFFFE;   // a check box; a drop-down about to open its menu
constexpr int selected = 0xFF9E;  // a choice of options, a drop-down, a list
constexpr int changed = 0x300;    // an edit's text (sent by the edit itself)
}  // namespace notification

class t_control : public t_wndEx {
  public:
    // Sent with every notification; a negative id sends none.
    int id = -1;
    // A hidden control counts as size (0, 0) at the next layout.
    bool visible = true;

    explicit t_control(int id = -1) : id(id) {}
    // Destroys the window if it is still there, so no message can reach the
    // object after it is gone.
    virtual ~t_control();

    virtual t_size preferredSize();  // (0, 0)
    // The creation styles: visible, no extended style.
    virtual void getStyles(uint32_t& style, uint32_t& exStyle);

    // Creates the control as a child of parent, with its id and styles, at
    // the default geometry until a layout moves it.
    t_result create(t_errorChain& chain, t_wndEx* parent);
    // Reports code to the parent as a command (code, id), unless id < 0.
    void notify(int code);
    // Shows or hides the window; the owner's next layout gives a hidden
    // control no room.
    void setVisible(bool show);

    // The sheet (skin 9) over the whole control.
    void paint(plat::ui::DrawContext& dc) override;

  protected:
    // The size of the window's text in the body style, measured with the
    // format bits (line breaks count unless dt::single_line is among them).
    t_size titleSize(uint32_t format = 0) const;
};
