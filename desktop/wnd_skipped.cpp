#include "desktop/wnd_skipped.h"

#include "desktop/item_device.h"
#include "desktop/kernal_paths.h"
#include "toolkit/file_icons.h"
#include "toolkit/system_controls.h"

namespace ui = plat::ui;

namespace {

enum command { listId = 0, refreshId = 1, closeId = 2 };

// One left-out file: its host path and why.
class t_listItemSkipped : public t_listview_item {
  public:
    explicit t_listItemSkipped(const t_skippedFile& file)
        : shownPath(hostText(file.path)), reason(t_wndSkipped::reasonText(file)) {
        // The picture of the file's type, by its name as everywhere else.
        t_fileTypeInfo info = fileTypeInfo(lastName(file.path), false);
        icons[0] = info.smallIcon;
        icons[1] = info.largeIcon;
    }
    t_str columnText(int column) override {
        return column == 0 ? shownPath : column == 1 ? reason : t_str();
    }

    t_str shownPath;
    t_str reason;
};

}  // namespace

struct t_wndSkipped::t_parts {
    explicit t_parts(t_wndSkipped* owner) : top(owner), bottom(owner) {}
    // Declared before the managers: their controls go first, the list last.
    std::unique_ptr<t_listviewStd> list =
        std::make_unique<t_listviewStd>(listId, ui::list_view_mode::details);
    t_layoutManager top;
    t_layoutManager bottom;
};

t_wndSkipped::t_wndSkipped(t_kernal& kernal)
    : t_frame(u"沛洛备份 未能备份的文件", nullptr),
      kernal(kernal),
      parts_(std::make_unique<t_parts>(this)) {
    fileList = parts_->list.get();
    centreControl = fileList;
    heading = new t_static(-1, u" ", skin::none);
    parts_->top.addLine(side::top, heading);
    t_layoutManager& bottom = parts_->bottom;
    bottom.addLine(side::bottom);
    bottom.addItem(side::right, new t_buttonStd(closeId, u"关闭", 64, 24));
    bottom.addItem(side::right, new t_buttonStd(refreshId, u"刷新", 64, 24));
    moreLine = new t_static(-1, u" ", skin::none);
    bottom.addItem(side::left, moreLine);
    addDockedManager(side::top, &parts_->top);
    addDockedManager(side::bottom, &parts_->bottom);
}

t_wndSkipped::~t_wndSkipped() {
    // The window (with the controls in it) goes before the controls'
    // objects, and without a word to this half-gone object.
    ui::set_handler(window, nullptr);
    ui::destroy_window(window);
}

t_result t_wndSkipped::onCreate(t_errorChain& chain) {
    if (failed(t_frame::onCreate(chain))) {
        chain.addLine(u"框架创建失败");
        return failure();
    }
    fileList->insertColumn(u"文件", 400, ui::list_align::left);
    fileList->insertColumn(u"原因", 180, ui::list_align::left);
    refreshList();
    return success();
}

void t_wndSkipped::onDestroy() {
    // Only a window that was shown runs a modal loop of its own.
    if (ui::is_visible(window)) ui::post_quit(0);
}

bool t_wndSkipped::onCommand(int, int id) {
    switch (id) {
        case refreshId:
            refreshList();
            return true;
        case closeId:
            ui::destroy_window(window);
            return true;
        default:
            return false;
    }
}

t_str t_wndSkipped::reasonText(const t_skippedFile& file) {
    static constexpr struct {
        std::u16string_view reason, text;
    } texts[] = {
        {u"symlink", u"符号链接"},          {u"pipe", u"特殊文件（管道）"},
        {u"socket", u"特殊文件（套接字）"}, {u"device", u"特殊文件（设备）"},
        {u"too_long", u"路径太长"},
    };
    for (const auto& t : texts)
        if (file.reason == t.reason) return t_str(t.text);
    if (file.reason == u"unreadable") {
        t_str text(u"无法读取");
        if (!file.error.empty()) text += u"：" + file.error;
        return text;
    }
    return t_str(u"未知原因：") + file.reason;  // a reason of a newer engine
}

void t_wndSkipped::refreshList() {
    fileList->clear();
    t_errorChain chain;
    std::vector<t_deviceRecord> devices;
    if (failed(kernal.listDevices(chain, devices))) {
        showErrors(chain, window);
        return;
    }
    t_str lines;
    int64_t unlisted = 0;
    for (const t_deviceRecord& d : devices) {
        if (d.skipped <= 0) continue;
        t_skippedList list;
        if (failed(kernal.listSkipped(chain, d.path, list))) continue;
        if (list.count <= 0) continue;
        for (const t_skippedFile& f : list.files)
            fileList->addItem(std::make_unique<t_listItemSkipped>(f));
        unlisted += list.count - int64_t(list.files.size());
        if (!lines.empty()) lines += u"\n";
        lines += u"设备 ";
        lines += t_itemDevice_base(d).displayText();
        if (list.time > 0) {
            lines += u" 在 ";
            lines.appendTimeText(list.time);
            lines += u" 结束的备份中";
        }
        lines.format(u"有 %I64i 个文件未能备份：", list.count);
    }
    fileList->refresh();
    if (lines.empty()) lines = u"最近一次备份没有遗漏任何文件。";
    heading->setText(lines);
    t_str more;
    if (unlisted > 0) more.format(u"另有 %I64i 个文件未列出。", unlisted);
    moreLine->setText(more.empty() ? t_str(u" ") : more);
    moreLine->setVisible(unlisted > 0);
    onSize();
    ui::invalidate(window);
    if (!chain.empty()) showErrors(chain, window);
}
