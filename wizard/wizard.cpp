/*
 * Runs a stack of pages inside one window, with currentPage as the single state that decides which
 * page is visible, whose title is drawn and who may switch Next. Creation builds the buttons, then
 * the pages hidden, then shows the first. Back and Next go through step, which swaps the windows,
 * moves the index and lets the new page react before the buttons are refreshed. Next on the last
 * page asks onFinish whether to close.
 */
#include "wizard/wizard.h"

#include "toolkit/text.h"

namespace ui = plat::ui;

// ------------------------------------------------------------------ page

t_wizardPage::t_wizardPage(t_wizard* wizard, std::u16string_view title)
    : t_layoutManager(this), wizard(wizard), title(title) {}

// The short-circuit keeps order: the page's window must exist before its controls, and
// onPageCreated runs only when both succeeded.
t_result t_wizardPage::create(t_errorChain& chain, t_wizard* wizard) {
    this->wizard = wizard;
    // A child without the visible style: the wizard shows one page at a time.
    if (failed(t_wndEx::create(chain, wizard, 0, ui::style::child, 0, 0, 0)) ||
        failed(t_layoutManager::create(chain))) {
        chain.addLine(u"向导创建失败");
        return failure();
    }
    onPageCreated();
    return success();
}

// A null wizard makes this a no-op; otherwise the wizard drops the request unless this page is
// current.
void t_wizardPage::setNextEnabled(bool enabled) {
    if (wizard) wizard->setNextEnabled(this, enabled);
}

void t_wizardPage::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skin::face);
}

void t_wizardPage::onSize() {
    layout(clientRect());
}

// ---------------------------------------------------------------- wizard

t_wizard::t_wizard(std::u16string_view title, std::u16string_view bannerFile, int bannerSide)
    : banner(bannerFile, false),
      bannerSide(bannerSide),
      nextButton(std::make_unique<t_buttonStd>(nextId, u"下一步", 128, 32)),
      backButton(std::make_unique<t_buttonStd>(backId, u"上一步", 128, 32)),
      cancelButton(std::make_unique<t_buttonStd>(cancelId, u"取消", 128, 32)) {
    this->title = t_str(title);
}

// The pages and buttons go (with their windows) before the wizard's window.
t_wizard::~t_wizard() = default;

void t_wizard::addPage(t_wizardPage* page) {
    pages.emplace_back(page);
}

// Null when there are no pages or the index is out of range, so callers test the result.
t_wizardPage* t_wizard::currentPagePtr() const {
    return currentPage >= 0 && currentPage < int(pages.size()) ? pages[currentPage].get() : nullptr;
}

void t_wizard::setNextEnabled(t_wizardPage* page, bool enabled) {
    if (page != currentPagePtr()) return;
    ui::enable_window(nextButton->window, enabled);
    ui::invalidate(nextButton->window);
}

t_result t_wizard::onCreate(t_errorChain& chain) {
    // Buttons come before pages because a page's onPageCreated may call setNextEnabled, which
    // needs the Next button's window. currentPage is still 0 then, so only the first page's
    // request counts.
    bool ok = !failed(backButton->create(chain, this)) &&
              !failed(nextButton->create(chain, this)) &&
              !failed(cancelButton->create(chain, this));
    for (size_t i = 0; ok && i < pages.size(); ++i) {
        ok = !failed(pages[i]->create(chain, this));
        if (ok) ui::show_window(pages[i]->window, false);
    }
    if (!ok) {
        chain.addLine(u"创建向导窗口失败");
        return failure();
    }
    // The window has its size already and hears of changes only: lay out now.
    onSize();
    currentPage = 0;
    if (t_wizardPage* first = currentPagePtr()) ui::show_window(first->window, true);
    updateButtons();
    return success();
}

// Each cutPiece takes its strip off r, so the order of the cuts sets the layout and the pages get
// what remains.
void t_wizard::onSize() {
    t_rect r = clientRect();
    bannerRect = cutPiece(r, bannerSide, banner.size(), false, 0).rect;
    titleRect = cutPiece(r, side::top, {0, 32}, true, 0).rect;
    titleRect.left += 24;
    t_rect row = cutPiece(r, side::bottom, {96, 32}, true, 10).rect;
    // Cut from the right, so Cancel ends up rightmost, then Next, then Back.
    for (t_buttonStd* b : {cancelButton.get(), nextButton.get(), backButton.get()}) {
        t_rect slot = cutPiece(row, side::right, {96, 32}, true, 10).rect;
        inflate(slot, -4, -4);
        b->move(slot);
    }
    inflate(r, -10, -10);
    // Hidden pages are moved too, so each already fits when step shows it.
    for (auto& page : pages) page->move(r);
}

void t_wizard::paint(ui::DrawContext& dc) {
    drawSkin(clientRect(), dc, skin::face);
    banner.draw(dc, bannerRect);
    t_wizardPage* page = currentPagePtr();
    if (page && !page->title.empty())
        drawText(titleRect, dc, text_style::bold, page->title,
                 ui::dt::vcentre | ui::dt::single_line);
}

bool t_wizard::onCommand(int, int id) {
    switch (id) {
        case backId:
            if (currentPage > 0) step(-1, *nextButton);
            return true;
        case nextId:
            // With three pages, index 2 gives 3 >= 3 and finishes; index 1 steps on. A false
            // onFinish leaves the window open.
            if (currentPage + 1 >= int(pages.size())) {
                if (onFinish()) ui::destroy_window(window);
            } else {
                step(+1, *backButton);
            }
            return true;
        case cancelId:
            ui::destroy_window(window);
            return true;
        default:
            return false;
    }
}

bool t_wizard::onFinish() {
    return true;
}

void t_wizard::step(int delta, t_buttonStd& enable) {
    if (t_wizardPage* page = currentPagePtr()) ui::show_window(page->window, false);
    currentPage += delta;
    t_wizardPage* page = currentPagePtr();
    if (page) ui::show_window(page->window, true);
    // Enabled before onPageShown, so that the page can still disable Next for its own reasons; the
    // index has moved by then, or setNextEnabled would ignore it.
    ui::enable_window(enable.window, true);
    ui::invalidate(enable.window);
    if (page) page->onPageShown();
    updateButtons();
}

void t_wizard::updateButtons() {
    // Back is only ever disabled here; step enables it again when leaving the first page.
    if (currentPage == 0) {
        ui::enable_window(backButton->window, false);
        ui::invalidate(backButton->window);
    }
    nextButton->setText(currentPage + 1 < int(pages.size()) ? u"下一步" : u"完成");
    ui::invalidate(window);  // the title's strip; the window system repaints whole windows
}
