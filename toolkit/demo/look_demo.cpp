/*
 * Describes a complete window first and opens it second. t_parts holds the frame, its centre
 * sheet, a toolbar and a panel; the constructor fills the toolbar and panel with sample controls
 * and docks both to the frame, and create then opens the frame. The sample controls paint
 * themselves with drawSkin and drawText, while the sheet paints its grid at fixed coordinates, so
 * a changed size there must be checked against its neighbours.
 */
#include "toolkit/demo/look_demo.h"

#include <array>
#include <string>

#include "toolkit/skin.h"
#include "toolkit/text.h"

namespace ui = plat::ui;

namespace {

// A label as the controls will draw theirs: a skin behind, an optional icon
// at the left, one line of text in a style.
class t_demoLabel : public t_control {
  public:
    t_demoLabel(int skinNumber, int style, std::u16string_view text, std::u16string_view icon = {},
                bool masked = false)
        : skin_(skinNumber), style_(style), text_(text), icon_(icon, masked) {}

    // The margins mirror paint: 12 by 8 here is the 6 and 4 that paint takes off each side, and
    // the 4 after the icon is the gap it passes to cutPiece. Change them together, or the text no
    // longer fits its rectangle.
    t_size preferredSize() override {
        auto dc = ui::measure_context();
        t_size s = measureText(*dc, style_, text_, ui::dt::single_line);
        if (icon_.loaded()) {
            s.cx += icon_.size().cx + 4;
            s.cy = std::max(s.cy, icon_.size().cy);
        }
        addToSize(s, 12, 8);
        return s;
    }

    void paint(ui::DrawContext& dc) override {
        t_rect r = clientRect();
        drawSkin(r, dc, skin_);
        inflate(r, -6, -4);
        if (icon_.loaded()) {
            // Takes the icon's width and the gap off the left of r, so the text below is drawn in
            // what remains.
            t_piece p = cutPiece(r, side::left, icon_.size(), false, 4);
            icon_.draw(dc, p.rect);
        }
        drawText(r, dc, style_, text_, ui::dt::vcentre | ui::dt::single_line);
    }

  private:
    int skin_;
    int style_;
    t_str text_;
    t_skinBitmap icon_;
};

// A trough with a filled part, as the progress bar draws itself.
class t_demoProgress : public t_control {
  public:
    explicit t_demoProgress(int percent) : percent_(percent) {}
    t_size preferredSize() override { return {180, 14}; }
    void paint(ui::DrawContext& dc) override {
        t_rect r = clientRect();
        drawSkin(r, dc, skin::edit);
        // One pixel on each side stays uncovered, so the trough's edge shows around the filled
        // part.
        inflate(r, -1, -1);
        // Multiplies before dividing, since percent_ / 100 alone would be 0 in integers. At the
        // preferred width of 180 the inner width is 178, and 62 percent gives 11036 / 100 = 110
        // pixels.
        r.right = r.left + (r.right - r.left) * percent_ / 100;
        drawSkin(r, dc, skin::hilight);
    }

  private:
    int percent_;
};

// The centre: every skin at three sizes on the window's face, then the
// three text sizes and the masked toolbar icons.
class t_skinSheet : public t_wndEx {
  public:
    ~t_skinSheet() { ui::destroy_window(window); }

    void paint(ui::DrawContext& dc) override {
        t_rect all = clientRect();
        // The background comes first because everything after it is drawn on top.
        drawSkin(all, dc, skin::face);
        static const std::array<const char16_t*, skin::count> names = {
            u"1 RT_Face",  u"2 RT_ButtonUp",   u"3 RT_ButtonDown", u"4 RT_Toolbar",
            u"5 RT_Panel", u"6 RT_PanelTitle", u"7 RT_PanelGroup", u"8 RT_Edit",
            u"9 RT_Sheet", u"10 RT_Hilight"};
        drawText({16, 10, all.right - 16, 30}, dc, text_style::large,
                 u"皮肤：九宫格拉伸，四像素边角不变", ui::dt::vcentre | ui::dt::single_line);
        // Each skin at three sizes, on a darker strip so the light ones show
        // their edges.
        const t_size sizes[] = {{20, 20}, {60, 28}, {150, 36}};
        for (int n = 1; n <= skin::count; ++n) {
            // Five skins to a column. Skin numbers start at 1, hence the n - 1 here and in names:
            // skin 7 gets column 1, row 1, which puts it at x = 346, y = 102.
            int column = (n - 1) / 5, row = (n - 1) % 5;
            int x = 16 + column * 330, y = 40 + row * 62;
            drawText({x, y, x + 320, y + 14}, dc, text_style::small, names[n - 1],
                     ui::dt::vcentre | ui::dt::single_line);
            dc.fill_rect({x, y + 16, x + 270, y + 58}, 0xE0DAD5);
            int sx = x + 6;
            for (t_size s : sizes) {
                // The samples share a bottom edge at y + 53. The tallest, 36 high, starts at y +
                // 17, one pixel inside the strip, and the widest ends at x + 256 of the strip's
                // 270.
                drawSkin({sx, y + 53 - s.cy, sx + s.cx, y + 53}, dc, n);
                sx += s.cx + 10;
            }
        }
        // The fifth row's strip ends at 40 + 4 * 62 + 58 = 346, so the text block starts at 356,
        // ten pixels below it.
        int y = 40 + 5 * 62 + 6;
        drawText({16, y, all.right - 16, y + 14}, dc, text_style::small,
                 u"小字 10 像素：设备已连接，正在备份 2,097,152 字节", ui::dt::single_line);
        drawText({16, y + 18, all.right - 16, y + 32}, dc, text_style::body,
                 u"正文 12 像素：沛洛备份会在设备插入时自动备份您选择的文件和文件夹。",
                 ui::dt::single_line);
        drawText({16, y + 38, all.right - 16, y + 54}, dc, text_style::large,
                 u"大字 14 像素：恢复任意一天的版本", ui::dt::single_line);
        // Without single_line, unlike the samples above, so that the line break in the text takes
        // effect.
        drawText({16, y + 62, all.right - 16, y + 100}, dc, text_style::body,
                 u"多行文字：第一行\n第二行，居中对齐", ui::dt::centre);
        int ix = 16;
        for (const char16_t* icon : {u"home.bmp", u"up.bmp", u"refresh.bmp"}) {
            t_skinBitmap b(icon, true);
            b.draw(dc, {ix, y + 104, ix + 24, y + 128});
            // 24 pixels of icon and 8 of gap.
            ix += 32;
        }
    }
};

}  // namespace

// The order of the members matters. They are destroyed in reverse, so panel and toolbar go before
// the frame they were given, and sheet, whose address the frame receives, goes last.
struct t_lookDemo::t_parts {
    t_skinSheet sheet;
    struct t_demoFrame : t_frame {
        using t_frame::t_frame;
        // Destroying the window here, while the object is still a t_demoFrame, lets onDestroy
        // reach this override and read quitOnDestroy. From a base class destructor the override
        // would no longer be called.
        ~t_demoFrame() { ui::destroy_window(window); }
        void onDestroy() override {
            // Posted only on request: a caller with no loop of its own to end, such as a test,
            // would otherwise leave a quit behind for the next loop that runs.
            if (quitOnDestroy) ui::post_quit(0);
        }
        bool quitOnDestroy = false;
    } frame{u"沛洛备份 - 外观", &sheet};
    t_layoutManager toolbar{&frame};
    t_panel panel{&frame};
};

t_lookDemo::t_lookDemo() : parts_(std::make_unique<t_parts>()) {
    t_layoutManager& tb = parts_->toolbar;
    // Opens the line that the items below go into, so it has to come before them.
    tb.addLine(side::left);
    tb.addItem(side::left,
               new t_demoLabel(skin::none, text_style::body, u"主页", u"home.bmp", true));
    tb.addItem(side::left,
               new t_demoLabel(skin::buttonUp, text_style::body, u"上一级", u"up.bmp", true));
    tb.addItem(side::left,
               new t_demoLabel(skin::buttonDown, text_style::body, u"刷新", u"refresh.bmp", true));
    tb.addItem(side::right, new t_demoLabel(skin::none, text_style::link, u"帮助"));

    t_panel& p = parts_->panel;
    p.addGroup(side::top, u"文字样式");
    static const char16_t* const samples[text_style::count] = {
        u"样式 0：小字 黑色",       u"样式 1：大字 黑色", u"样式 2：正文 黑色",     u"样式 3：浅灰",
        u"样式 4：链接 蓝色下划线", u"样式 5：粗体标题",  u"样式 6：不可用（浮雕）"};
    // samples is indexed by the style number, so its texts must stay in the order of the
    // text_style values. Each sample opens a line of its own, which stacks them downwards. The
    // light style alone gets a filled skin behind it.
    for (int style = 0; style < text_style::count; ++style) {
        p.addLine(side::top);
        p.currentManager()->addItem(
            side::left, new t_demoLabel(style == text_style::light ? skin::hilight : skin::none,
                                        style, samples[style]));
    }
    p.addGroup(side::top, u"备份设备");
    p.addLine(side::top);
    p.currentManager()->addItem(side::left, new t_demoLabel(skin::none, text_style::body,
                                                            u"E:\\ 可移动磁盘", u"Device.bmp"));
    p.addLine(side::top);
    p.currentManager()->addItem(side::left, new t_demoProgress(62));
    p.addLine(side::top);
    p.currentManager()->addItem(
        side::left, new t_demoLabel(skin::none, text_style::link, u"设备管理", u"DeviceMan.bmp"));
    p.addLine(side::top);
    p.currentManager()->addItem(side::left, new t_demoLabel(skin::none, text_style::disabled,
                                                            u"删除版本", u"DeleteVersion.bmp"));

    parts_->frame.addDockedManager(side::top, &parts_->toolbar);
    parts_->frame.addDockedPanel(side::left, &parts_->panel);
}

// Defined here because unique_ptr needs the complete t_parts to delete it, and the header only
// declares that type.
t_lookDemo::~t_lookDemo() = default;

t_result t_lookDemo::create(t_errorChain& chain, bool endLoopOnClose) {
    // Set before the frame is created, so that onDestroy finds the right value however early the
    // window goes away.
    parts_->frame.quitOnDestroy = endLoopOnClose;
    return parts_->frame.create(chain, nullptr, 0,
                                ui::style::overlapped_window | ui::style::visible, 0, lookDemoWidth,
                                lookDemoHeight);
}

// The reference is valid only as long as this t_lookDemo, which owns the frame through parts_.
t_frame& t_lookDemo::frame() {
    return parts_->frame;
}
