// How a window describes its contents instead of placing them by hand: an
// ordered list of lines, each an ordered list of items, every line and item
// docked to one side of the space still free (cutPiece, with fill). Sizes
// come from the controls' preferred sizes; a hidden control counts as
// (0, 0) but still gets its (empty) piece.
//
// A manager owns its lines and its area control, a line its items and its
// line control, an item its control: every control handed over must come
// from `new` and is deleted with the manager. Lines and items are added
// before `create`; layout may run any number of times and only moves
// windows. UI thread.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/control.h"
#include "toolkit/error_chain.h"
#include "toolkit/geometry.h"

class t_layoutManager {
  public:
    class t_line {
      public:
        class t_item {
          public:
            t_item(int side, t_control* control) : side(side), control(control) {}
            virtual ~t_item() = default;
            // The control's preferred size while it is visible, else (0, 0).
            t_size preferredSize() const;

            int side;
            std::unique_ptr<t_control> control;
        };

        t_line(int side, t_control* lineControl) : side(side), lineControl(lineControl) {}
        virtual ~t_line() = default;
        // The items along their sides, the line control in the centre, plus a
        // one-pixel border.
        t_size preferredSize() const;
        void layout(const t_rect& r);

        std::vector<std::unique_ptr<t_item>> items;
        int side;
        // Takes what is left of the line after its items; may be null.
        std::unique_ptr<t_control> lineControl;
        t_rect rect;
    };

    // owner parents every control; areaControl (may be null) takes the
    // space left after all lines.
    explicit t_layoutManager(t_wndEx* owner, t_control* areaControl = nullptr)
        : owner(owner), areaControl(areaControl) {}
    t_layoutManager(const t_layoutManager&) = delete;
    t_layoutManager& operator=(const t_layoutManager&) = delete;
    virtual ~t_layoutManager() = default;

    // The new line becomes the current line. lineControl may be null.
    t_line* addLine(int side, t_control* lineControl = nullptr);
    // Appends to the current line; without a line yet the control is
    // deleted and nothing is added.
    void addItem(int side, t_control* control);

    // Creates every control as a child of the owner: line by line the items
    // and then the line control, finally the area control. Stops at the
    // first failure; an item without a control fails with
    // "LayoutManager::Line::Item 无效的窗口句柄".
    t_result create(t_errorChain& chain);
    t_size preferredSize() const;
    // Moves every control into r.
    void layout(const t_rect& r);

    t_wndEx* owner;
    std::unique_ptr<t_control> areaControl;
    std::vector<std::unique_ptr<t_line>> lines;
    t_line* currentLine = nullptr;
    // The last rectangle given to layout.
    t_rect rect;
};
