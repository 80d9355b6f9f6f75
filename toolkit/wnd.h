// The object behind every toolkit window, and the one window procedure that
// routes the window system's messages to its virtual slots.
//
// A toolkit object owns its window; the window never owns the object. The
// object must outlive its window: the binding from window to object is
// cleared when the window is destroyed, before `onDestroy` runs, so no
// message reaches the object afterwards. UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui.h"
#include "toolkit/error_chain.h"
#include "toolkit/geometry.h"
#include "toolkit/str.h"

using t_window = plat::ui::Window;

// A window handle with its parent (or owner); no behaviour of its own.
class t_wnd {
  public:
    t_window window = t_window::none;
    t_window parentWindow = t_window::none;

    // Moves the window (a child within its parent's client area) and
    // repaints it.
    void move(const t_rect& r);
    t_rect clientRect() const;
    // On the screen.
    t_rect windowRect() const;
};

class t_wndEx : public t_wnd, private plat::ui::Handler {
  public:
    // The system class to create ("BUTTON", "EDIT"); null: a toolkit window.
    const char16_t* className = nullptr;
    t_str title;
    // The pointer is inside the window: set by the first move, cleared by
    // the leave that follows (the hover rule below).
    bool hovering = false;
    // The toolkit object of the parent or owner; null for a top-level
    // window without owner.
    t_wndEx* parentObject = nullptr;

    t_wndEx() = default;
    t_wndEx(const t_wndEx&) = delete;
    t_wndEx& operator=(const t_wndEx&) = delete;

    // Creates the window and runs `onCreate`. A size of 0 takes the default:
    // three quarters of the screen's height, 4:3, centred on the screen
    // (children too, until a layout moves them). menuOrId is a child's id,
    // or for a top-level window a pointer to its plat::ui::Menu (or 0).
    // Failure appends "创建窗口失败" after the cause; a window whose
    // `onCreate` failed has been destroyed again.
    t_result create(t_errorChain& chain, t_wndEx* parent, uintptr_t menuOrId, uint32_t style,
                    uint32_t exStyle, int width, int height);
    // Runs the window modally over owner (disabled meanwhile) until a quit
    // ends the nested loop; returns the quit's code, or -1 when the window
    // could not be created (its errors are shown over the owner).
    // acceleratorId is accepted for the callers' sake; no program of ours
    // has an accelerator table.
    int runModal(t_wndEx* owner, uintptr_t menu, uint32_t style, uint32_t exStyle, int width,
                 int height, uint16_t acceleratorId);

    void setText(std::u16string_view text);
    // Reads the window's text into the title and returns it.
    const t_str& getText();

    // The slots, in their order, with their defaults.
    virtual t_result onCreate(t_errorChain& chain);  // succeeds
    virtual bool onClose();                          // true: let the window close
    virtual void onDestroy();                        // nothing
    virtual void paint(plat::ui::DrawContext& dc);   // the window's face (skin 1)
    virtual void onSize();                           // nothing
    // point in client coordinates; true when handled.
    virtual bool onMouse(uint32_t message, const plat::ui::Point& point, uintptr_t wparam);
    virtual bool onCommand(int code, int id);  // false
    virtual bool onNotify(intptr_t* result, const plat::ui::NotifyHeader* header, uintptr_t wparam);
    virtual void onTimer(uintptr_t id);    // nothing
    virtual plat::ui::Cursor getCursor();  // the arrow
    virtual intptr_t defaultProc(uint32_t message, uintptr_t wparam, intptr_t lparam);

  protected:
    // No virtual destructor: classes deleted through a base pointer add one.
    // The object owns its window: a window still there goes with it, without
    // a word to the object that is already half gone.
    ~t_wndEx();

  private:
    intptr_t handle(t_window w, const plat::ui::Message& m) override;
};

// A top-level window of the toolkit class.
class t_top : public t_wndEx {
  public:
    // Adds clip-children to the style, then creates as t_wndEx does.
    t_result create(t_errorChain& chain, t_wndEx* parent, uintptr_t menuOrId, uint32_t style,
                    uint32_t exStyle, int width, int height);
};
