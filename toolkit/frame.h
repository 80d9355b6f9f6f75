// A top-level window laid out by docking: toolbars (layout managers) and
// panels docked along its sides, in the order they were added, and a
// centre control that takes the space left in the middle. The frame paints
// its background, a toolbar face under each docked manager and the panels;
// it does not own what is docked in it. UI thread.
#pragma once

#include <vector>

#include "toolkit/layout_manager.h"
#include "toolkit/panel.h"

class t_frame : public t_top {
  public:
    // centre (may be null) becomes a child of the frame when it is created.
    t_frame(std::u16string_view title, t_wndEx* centre) : centreControl(centre) {
        this->title = t_str(title);
    }

    void addDockedManager(int side, t_layoutManager* manager) {
        dockedManagers.push_back({side, manager});
    }
    void addDockedPanel(int side, t_panel* panel) { dockedPanels.push_back({side, panel}); }

    // Creates the docked managers' controls, then the panels', then the
    // centre control, stopping at the first failure; then lays them out.
    t_result onCreate(t_errorChain& chain) override;
    void paint(plat::ui::DrawContext& dc) override;
    void onSize() override;

    struct t_dockedManager {
        int side;
        t_layoutManager* manager;
    };
    struct t_dockedPanel {
        int side;
        t_panel* panel;
    };
    std::vector<t_dockedManager> dockedManagers;
    std::vector<t_dockedPanel> dockedPanels;
    t_wndEx* centreControl;

  protected:
    ~t_frame() = default;
};
