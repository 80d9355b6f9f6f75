// The wizard frame: a top-level window with a banner, the current page's
// title, a stack of pages shown one at a time and the buttons "上一步",
// "下一步" (which reads "完成" on the last page) and "取消". Pages lay
// themselves out with their own layout manager; the frame creates them all
// hidden, then moves between them only by Back and Next, so every page keeps
// what the person chose while another is shown. UI thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "toolkit/layout_manager.h"
#include "toolkit/skin.h"
#include "toolkit/system_controls.h"
#include "toolkit/wnd.h"

class t_wizard;

// One page: a child window of the wizard and the layout manager of its
// controls (the page owns both).
class t_wizardPage : public t_wndEx, public t_layoutManager {
  public:
    t_wizardPage(t_wizard* wizard, std::u16string_view title);
    ~t_wizardPage() override = default;

    // Creates the page hidden in the wizard, then its controls, then runs
    // onPageCreated. Failure appends "向导创建失败".
    t_result create(t_errorChain& chain, t_wizard* wizard);
    // Enables or disables the wizard's next button while this page is shown.
    void setNextEnabled(bool enabled);

    // The face skin over the page.
    void paint(plat::ui::DrawContext& dc) override;
    // Lays the controls out in the client area.
    void onSize() override;

    // After the page and its controls exist.
    virtual void onPageCreated() {}
    // Each time Back or Next makes this the current page.
    virtual void onPageShown() {}

    t_wizard* wizard;
    // Drawn by the wizard above the page.
    t_str title;
};

class t_wizard : public t_top {
  public:
    // bannerFile: a picture in "image" (not masked); bannerSide: where it
    // docks (side::top for the device wizard).
    t_wizard(std::u16string_view title, std::u16string_view bannerFile, int bannerSide);
    virtual ~t_wizard();

    // Pages are added before create; the wizard owns them.
    void addPage(t_wizardPage* page);
    // Only while page is the current page.
    void setNextEnabled(t_wizardPage* page, bool enabled);
    t_wizardPage* currentPagePtr() const;

    // The buttons, then every page (hidden), then the first page shown.
    // Failure appends "创建向导窗口失败".
    t_result onCreate(t_errorChain& chain) override;
    void paint(plat::ui::DrawContext& dc) override;
    void onSize() override;
    // 0 Back, 1 Next (Finish on the last page), 2 Cancel.
    bool onCommand(int code, int id) override;
    // Next on the last page; true closes the wizard.
    virtual bool onFinish();

    static constexpr int backId = 0, nextId = 1, cancelId = 2;

    t_skinBitmap banner;
    int bannerSide;
    t_rect bannerRect, titleRect;
    std::unique_ptr<t_buttonStd> nextButton, backButton, cancelButton;
    std::vector<std::unique_ptr<t_wizardPage>> pages;
    int currentPage = 0;

  private:
    // Hides the current page, shows the one `delta` away, enables `enable`
    // and tells the new page it is shown.
    void step(int delta, t_buttonStd& enable);
    void updateButtons();
};
