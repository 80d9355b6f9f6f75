/*
 * Builds one frame filled with sample controls and puts them into fixed states. The constructor
 * only assembles: it hands controls to a toolbar, two panels and a page in the centre, and queues
 * in states whatever has to wait for a window. create() then makes the frame, which creates the
 * docked parts and the page, and runs the queue in the order it was filled. All parts live in one
 * struct, because the frame and the queued functions hold plain pointers to them.
 */
#include "toolkit/gallery/gallery.h"

#include <functional>
#include <vector>

#include "platform/ui_testing.h"
#include "toolkit/button.h"
#include "toolkit/checkbox.h"
#include "toolkit/daytime.h"
#include "toolkit/dropdown.h"
#include "toolkit/file_icons.h"
#include "toolkit/link.h"
#include "toolkit/listbox.h"
#include "toolkit/listview.h"
#include "toolkit/option.h"
#include "toolkit/progress.h"
#include "toolkit/separator.h"
#include "toolkit/skin.h"
#include "toolkit/static.h"
#include "toolkit/system_controls.h"
#include "toolkit/wnd_bmp.h"

namespace ui = plat::ui;

namespace {

// A child window on the face skin that lays out its own lines and items, as
// a dialog does its contents.
class t_galleryPage : public t_wndEx, public t_layoutManager {
  public:
    // The page is the window that its own layout manager works for. t_wndEx is the first base, so
    // it is already constructed when its pointer is passed on.
    t_galleryPage() : t_layoutManager(this) {}
    using t_layoutManager::create;
    using t_wndEx::create;

    t_result onCreate(t_errorChain& chain) override {
        // Both bases have a create, so the manager's is named in full. It must succeed before
        // onSize places the controls.
        if (failed(t_layoutManager::create(chain))) return failure();
        onSize();
        return success();
    }
    void onSize() override { layout(clientRect()); }
};

// A control put into a state after creation: hovered, pressed, disabled.
template <typename T>
T* with(std::vector<std::function<void()>>& states, T* control, std::function<void(T&)> state) {
    // The control is captured by pointer and returned at once, so a call can stand inside addItem;
    // it must still be alive when create() runs the queue. Callers name T, as in with<t_button>,
    // because a lambda or plain function cannot be deduced as a std::function.
    states.push_back([control, state] { state(*control); });
    return control;
}

// Sets only the flag; the real pointer stays where it is, so several controls can look hovered
// together.
void hover(t_wndEx& w) {
    w.hovering = true;
}
// Needs the window handle, so it has to be queued through with.
void disable(t_wndEx& w) {
    ui::enable_window(w.window, false);
}

// Room of a fixed size, to give a line the height its list control needs.
class t_room : public t_control {
  public:
    t_room(int width, int height) : width(width), height(height) {}
    t_size preferredSize() override { return {width, height}; }
    void paint(ui::DrawContext&) override {}
    int width, height;
};

class t_choice : public t_dropdown::t_item {
  public:
    t_choice(std::u16string_view title, std::u16string_view menu) : title(title), menu(menu) {}
    t_str titleText() override { return title; }
    t_str menuText() override { return menu; }
    t_str title, menu;
};

class t_fileRow : public t_listview_item {
  public:
    t_fileRow(std::u16string_view name, bool folder, std::u16string_view size,
              std::u16string_view time)
        : texts{t_str(name), t_str(), t_str(size), t_str(time)} {
        t_fileTypeInfo info = fileTypeInfo(name, folder);
        texts[1] = info.typeName;
        icons[0] = info.smallIcon;
        icons[1] = info.largeIcon;
    }
    t_str columnText(int column) override {
        // Columns 0 to 3 are name, type, size and time, the order in which insertColumn adds them
        // to the list below. An index outside that range gives an empty text instead of reading
        // past the array.
        return column >= 0 && column < 4 ? texts[column] : t_str();
    }
    t_str texts[4];
};

class t_drive : public t_listbox::t_item {
  public:
    explicit t_drive(std::u16string_view text) : text(text) {}
    t_str displayText() override { return text; }
    t_str text;
};

const char16_t* const longText =
    u"沛洛备份会在您插入备份设备时，自动把选定的文件和文件夹中新增或改动的内容保存到设备上，"
    u"并保留每一次备份的版本。";

}  // namespace

// The order of members matters: the frame takes the page's address, and the toolbar and panels
// take the frame's. Destruction runs backwards, so the page outlives the frame that points to it.
struct t_gallery::t_parts {
    t_galleryPage page;
    struct t_galleryFrame : t_frame {
        using t_frame::t_frame;
        // Destroying the window here, while the object is still a t_galleryFrame, lets a virtual
        // call made meanwhile reach the onDestroy below; from a base destructor it could not.
        ~t_galleryFrame() { ui::destroy_window(window); }
        void onDestroy() override {
            if (quitOnDestroy) ui::post_quit(0);
        }
        bool quitOnDestroy = false;
    } frame{u"沛洛备份 - 控件", &page};
    t_layoutManager toolbar{&frame};
    t_panel links{&frame};
    t_panel inputs{&frame};
    // Run once the windows exist.
    std::vector<std::function<void()>> states;
};

t_gallery::t_gallery() : parts_(std::make_unique<t_parts>()) {
    auto& s = parts_->states;

    // The toolbar as the main window has it: buttons with masked icons at
    // rest, under the pointer and pressed, separators, the progress bar with
    // its text on the toolbar's own face, and the clickable logo.
    t_layoutManager& tb = parts_->toolbar;
    tb.addLine(side::left);
    tb.addItem(side::left, new t_button(4, u"备份列表", skin::none, u"home.bmp"));
    tb.addLine(side::left);
    tb.addItem(side::left,
               with<t_button>(s, new t_button(5, u"向上", skin::none, u"up.bmp"), hover));
    tb.addLine(side::left);
    tb.addItem(side::left, with<t_button>(s, new t_button(6, u"刷新", skin::none, u"refresh.bmp"),
                                          [](t_button& b) {
                                              // Both flags are set, since a button is held down
                                              // with the pointer over it.
                                              b.hovering = true;
                                              b.pressed = true;
                                          }));
    tb.addLine(side::left);
    tb.addItem(side::left, new t_separator(skin::none, 3));
    tb.addLine(side::left);
    tb.addItem(side::left, new t_button(7, u"设备", skin::sheet));
    tb.addLine(side::right);
    tb.addItem(side::right, new t_wndBmp(u"logo.bmp", 20));
    tb.addLine(side::right);
    tb.addItem(side::right, new t_separator(skin::none, 1));
    auto* progress = new t_progress(64, 20);
    progress->setTotal(1000);
    progress->setPosition(620);
    tb.addLine(side::right, progress);
    tb.addItem(side::bottom, new t_static(-1, u"服务器正在工作", skin::none));

    // Links in every state, as the side panel shows them.
    t_panel& l = parts_->links;
    l.addGroup(side::top, u"链接");
    auto link = [&](t_link* c) {
        l.addLine(side::top, c);
        return c;
    };
    // Ids are not unique in the gallery: 1 is also a checkbox, an edit and a button. Nothing in
    // this code looks a control up by its id.
    link(new t_link(1, skin::none, true, u"打开资料（平时）", u"open.bmp"));
    link(with<t_link>(s, new t_link(2, skin::none, true, u"还原资料（指向）", u"CheckOut.bmp"),
                      hover));
    link(with<t_link>(s,
                      new t_link(3, skin::none, true, u"删除此版本（按下）", u"DeleteVersion.bmp"),
                      [](t_link& k) {
                          k.hovering = true;
                          k.pressed = true;
                      }));
    link(new t_link(4, skin::none, false, u"添加自动备份（总是蓝色）", u"AddFile.bmp"));
    link(new t_link(5, skin::sheet, true, u"停止备份（底色 9）", u"StopBackup.bmp"));
    link(with<t_link>(s, new t_link(6, skin::none, true, u"设备管理（不可用）", u"DeviceMan.bmp"),
                      disable));
    link(new t_link(7, skin::none, false, u"没有图标的链接"));

    l.addGroup(side::top, u"选项");
    auto* versions = new t_option(14, skin::none);
    versions->addOption(u"最新版本");
    versions->addOption(u"历史版本");
    // Called directly, before the control has a window; options, check marks and progress values
    // do not go through the queue.
    versions->select(1);
    l.addLine(side::top, versions);
    auto* none = new t_option(15, skin::face);
    for (const char16_t* o : {u"甲：尚未选择", u"乙：select(7) 选不中", u"丙"}) none->addOption(o);
    // There are only three options, so 7 matches none of them and the group stays without a
    // choice.
    none->select(7);
    l.addLine(side::top, none);

    l.addGroup(side::top, u"复选框");
    l.addLine(side::top, new t_checkbox(1, u"将该设备的密码保存到本地", skin::none));
    auto* checked = new t_checkbox(2, u"只显示移动存储设备（已选中）", skin::face);
    checked->setChecked(true);
    l.addLine(side::top, checked);
    l.addLine(side::top,
              new t_checkbox(3, u"对选定设备使用密码保护：这是一段很长的说明文字", skin::none));

    // Buttons of both kinds, edits and progress bars.
    t_panel& in = parts_->inputs;
    in.addGroup(side::top, u"按钮");
    // A line added without a control can hold several: they are added one by one through
    // currentManager().
    in.addLine(side::top);
    in.currentManager()->addItem(side::left, new t_button(1, u"平时", skin::sheet));
    in.currentManager()->addItem(side::left,
                                 with<t_button>(s, new t_button(2, u"指向", skin::sheet), hover));
    in.currentManager()->addItem(
        side::left, with<t_button>(s, new t_button(3, u"按下", skin::sheet), [](t_button& b) {
            b.hovering = true;
            b.pressed = true;
        }));
    in.currentManager()->addItem(side::left, new t_button(4, u"无底色", skin::none));
    in.addLine(side::top);
    in.currentManager()->addItem(side::left, new t_buttonStd(5, u"浏览", 48, 20));
    in.currentManager()->addItem(side::left, new t_buttonStd(6, u"添加自动备份", 96, 18));
    in.addLine(side::top);
    in.currentManager()->addItem(side::left, new t_buttonStd(7, u"下一步", 128, 32));
    in.currentManager()->addItem(
        side::left, with<t_buttonStd>(s, new t_buttonStd(8, u"上一步", 128, 32), disable));

    in.addGroup(side::top, u"输入框");
    // Puts a label and an edit side by side on a new line. The text goes into title before the
    // edit has a window; null leaves title alone.
    auto edit = [&](const char16_t* label, t_edit* e, const char16_t* text) {
        in.addLine(side::top);
        in.currentManager()->addItem(side::left, new t_static(-1, label, skin::none));
        in.currentManager()->addItem(side::left, e);
        if (text) e->title = t_str(text);
        return e;
    };
    edit(u"恢复到：", new t_edit(1, 160, 20), u"/home/ann/文档/报告.doc");
    // The full-width space pads this label to four characters, the length of 恢复到：, so that the
    // edits start at the same place.
    edit(u"空白：　", new t_edit(2, 160, 20), nullptr);
    edit(u"密码：　", new t_edit(3, 128, 20, ui::style::edit_password), u"pellomar");
    // The text is set while building and the edit is disabled later from the queue, so the order
    // of the two is fixed.
    edit(u"不可用：", with<t_edit>(s, new t_edit(4, 128, 20), disable), u"不能修改");

    in.addGroup(side::top, u"进度条");
    auto bar = [&](int total, int position) {
        auto* p = new t_progress(200, 14);
        p->setTotal(total);
        p->setPosition(position);
        in.addLine(side::top, p);
    };
    bar(0, 0);        // no total: the empty trough
    bar(1000, 0);     // nothing done yet
    bar(1000, 620);   // under way
    bar(1000, 5000);  // past the total: full, never beyond

    // Texts on the page: over the face (skin 0 shows it), on the sheet and
    // field skins, with an icon, and a long text; separators between them.
    t_galleryPage& p = parts_->page;
    p.addLine(side::top);
    p.addItem(side::left, new t_static(-1, u"背景 0：文字直接写在窗口的底色上", skin::none));
    p.addLine(side::top);
    p.addItem(side::left, new t_static(-1, u"背景 8，带图标：", skin::edit, u"folder.bmp"));
    p.addItem(side::left, new t_static(-1, u"\\自动备份列表", skin::sheet, u"folder.bmp"));
    p.addLine(side::top, new t_separator(skin::toolbar, 2));
    p.addLine(side::top);
    for (const char16_t* field :
         {u"报告.doc", u"2 MB", u"2024-03-05 07:08:09", u"可移动磁盘 (/media/ann/KINGSTON)"})
        p.addItem(side::left, new t_static(-1, field, skin::buttonDown));
    p.addLine(side::top, new t_separator(skin::panelTitle, 1));
    p.addLine(side::top);
    p.addItem(side::left, new t_static(-1, u"长文本：", skin::none));
    p.addLine(side::top);
    p.addItem(side::left, new t_static(-1, longText, skin::sheet));
    p.addLine(side::top);
    p.addItem(side::left,
              new t_button(1, u"一个写着很长中文说明文字的按钮", skin::sheet, u"refresh.bmp"));

    // The list controls: drop-downs empty, chosen and under the pointer; the
    // date picker; sorted list boxes with a row selected and empty; a
    // details list of files with a row selected; an empty list of icons.
    p.addLine(side::top, new t_separator(skin::panelTitle, 1));
    p.addLine(side::top);
    p.addItem(side::left, new t_dropdown(3, skin::edit, skin::edit, u"请插入设备", u"请插入设备",
                                         u"Device.bmp"));
    auto* times =
        new t_dropdown(16, skin::edit, skin::edit, u"当天无备份", u"当天无备份", u"clock.bmp");
    for (const char16_t* t : {u"07:08:09", u"12:30:00", u"21:58:10"})
        times->addItem(std::make_unique<t_choice>(t, t));
    // Items are added while building, but the choice of one waits until the window exists.
    p.addItem(side::left, with<t_dropdown>(s, times, [](t_dropdown& d) { d.select(1); }));
    p.addItem(side::left,
              with<t_dropdown>(s,
                               new t_dropdown(18, skin::none, skin::buttonUp, u"详细信息",
                                              u"没有选项", u"ListViewStyle.bmp"),
                               hover));
    p.addItem(side::left, with<t_daytime>(s, new t_daytime(15, u"yyyy-MM-dd"), [](t_daytime& d) {
                  // A fixed date keeps the picture the same whatever day it is drawn.
                  ui::date_picker_set(d.window, {2024, 3, 5});
              }));
    p.addLine(side::top);
    // Rows go into a list box that exists.
    p.addItem(side::left, with<t_listbox>(s, new t_listbox(5, 230, 62), [](t_listbox& l) {
                  for (const char16_t* d :
                       {u"移动硬盘 (/media/ann/WD)", u"可移动磁盘 (/media/ann/KINGSTON)",
                        u"备份盘 (/media/ann/备份盘)"})
                      l.addItem(std::make_unique<t_drive>(d));
                  // Has to follow the loop, as there is no row to select before it.
                  l.setCurrentSelection(0);
              }));
    p.addItem(side::left, new t_listbox(6, 110, 62));
    p.addLine(side::bottom, new t_listviewStd(8, ui::list_view_mode::icon));
    // Zero wide, so it takes nothing from the list beside it, but 90 high, which holds the line
    // open.
    p.addItem(side::left, new t_room(0, 90));
    auto* files = new t_listviewStd(7, ui::list_view_mode::details);
    // reset() makes the page the owner of the list. The queued function keeps only a plain
    // pointer, which is good as long as the page holds the control.
    p.areaControl.reset(with<t_listviewStd>(s, files, [](t_listviewStd& l) {
        l.insertColumn(u"名称", 100, ui::list_align::left);
        l.insertColumn(u"类型", 80, ui::list_align::left);
        l.insertColumn(u"大小", 50, ui::list_align::right);
        l.insertColumn(u"修改时间", 150, ui::list_align::left);
        l.addItem(std::make_unique<t_fileRow>(u"文档", true, u"", u"2024-03-05 07:08:09"));
        l.addItem(std::make_unique<t_fileRow>(u"报告.doc", false, u"2 MB", u"2024-03-04 21:58:10"));
        l.addItem(std::make_unique<t_fileRow>(u"照片.jpg", false, u"3 MB", u"2024-02-29 12:00:00"));
        l.addItem(std::make_unique<t_fileRow>(u"说明.txt", false, u"1 KB", u"2023-12-31 23:59:59"));
        // Columns, rows and refresh come before the click, which needs a row to land on.
        l.refresh();
        // Selected as a person selects it: a click on the row.
        ui::testing::click_list_row(l.window, 1, ui::msg::left_up);
    }));

    parts_->frame.addDockedManager(side::top, &parts_->toolbar);
    // Both panels dock on the left, so this order puts links at the outer edge and inputs next to
    // it. The toolbar is cut off first and spans the full width above them; the page gets the
    // space to the right of both.
    parts_->frame.addDockedPanel(side::left, &parts_->links);
    parts_->frame.addDockedPanel(side::left, &parts_->inputs);
}

// Defined here, where t_parts is complete; the unique_ptr in the header could not delete a type
// that is only declared.
t_gallery::~t_gallery() = default;

t_result t_gallery::create(t_errorChain& chain, bool endLoopOnClose) {
    // Set before the window exists, so that closing it at any later moment follows the caller's
    // wish.
    parts_->frame.quitOnDestroy = endLoopOnClose;
    if (failed(parts_->frame.create(chain, nullptr, 0,
                                    ui::style::overlapped_window | ui::style::visible, 0,
                                    galleryWidth, galleryHeight)))
        return failure();
    // Reached only when the whole frame was created, since many of these functions use window
    // handles. The queue is not emptied afterwards, so a second successful create() would apply
    // the states again.
    for (const std::function<void()>& state : parts_->states) state();
    return success();
}

// The reference points into parts_ and is good only as long as the gallery lives.
t_frame& t_gallery::frame() {
    return parts_->frame;
}
