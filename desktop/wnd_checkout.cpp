#include "desktop/wnd_checkout.h"

#include <filesystem>

#include "client/paths.h"
#include "desktop/dialog_fit.h"
#include "desktop/kernal_paths.h"
#include "platform/unicode.h"
#include "toolkit/static.h"

namespace ui = plat::ui;

namespace {

enum command { browse = 0, restore = 1, cancel = 2 };

// Whether a restore may not go to the place a path a person typed names
// (client/paths.h: anything there, also a dangling link).
bool somethingAt(std::u16string_view typed) {
    auto local = localEnginePath(typed);
    return local && pm::client::restore_target_taken(*local);
}

}  // namespace

t_wndCheckout::t_wndCheckout(std::u16string_view root, std::u16string_view item, int64_t time,
                             bool isFolder)
    : deviceRoot(root), itemPath(item), time(time), isFolder(isFolder) {
    title = u"恢复文档";
    firstLine_ = new t_static(-1, u"", skin::none);
    addLine(side::top, firstLine_);
    secondLine_ = new t_static(-1, u"", skin::none);
    addLine(side::top, secondLine_);
    targetBox = new t_edit(-1, 64, 20);
    addLine(side::top, targetBox);
    addItem(side::left, new t_static(-1, u"恢复到：", skin::none));
    addItem(side::right, new t_buttonStd(browse, u"浏览", 48, 20));
    addLine(side::bottom);
    addItem(side::right, new t_buttonStd(cancel, u"取消", 64, 24));
    addItem(side::right, new t_buttonStd(restore, u"确定", 64, 24));
}

t_result t_wndCheckout::onCreate(t_errorChain& chain) {
    // What a person reads: the device's folder and the item's path on the
    // host it came from, as host paths.
    t_str first(u"将设备");
    first += hostText(deviceRoot);
    first += isFolder ? u"上的目录" : u"上的文档";
    firstLine_->title = first;
    t_str second(u" ");
    second += hostText(itemPath);
    secondLine_->title = second;
    if (failed(t_dialog::onCreate(chain))) return failure();
    growToFit(*this);
    targetBox->setText(plat::widen(ui::special_folder(ui::SpecialFolder::desktop)));
    return success();
}

bool t_wndCheckout::onCommand(int, int id) {
    switch (id) {
        case browse:
            chooseTarget();
            return true;
        case restore:
            restoreItem();
            return true;
        case cancel:
            ui::destroy_window(window);
            return true;
        default:
            return false;
    }
}

t_str t_wndCheckout::destination(std::u16string_view target) const {
    // The item's last name, as it is, after one "/". A name beginning with
    // "." is a name like any other here: a hidden file goes into the
    // folder, not onto the folder's name.
    t_str to(target);
    if (!to.ends_with(u'/')) to += u'/';
    to += lastName(itemPath);
    return to;
}

void t_wndCheckout::chooseTarget() {
    auto picked = ui::pick_file_or_folder(window, u"请选择将资料恢复到的目标位置：");
    if (!picked) return;
    // Only a folder can take the item; a file picked stands for its folder.
    std::error_code ec;
    std::filesystem::path chosen(*picked);
    if (!std::filesystem::is_directory(chosen, ec) && chosen.has_parent_path())
        chosen = chosen.parent_path();
    targetBox->setText(plat::widen(chosen.string()));
}

void t_wndCheckout::restoreItem() {
    const t_str target = targetBox->getText();
    if (target.empty()) {
        ui::message_box(window, u"请输入目标路径！", u"提示", ui::mb::ok | ui::mb::icon_warning);
        return;
    }
    const t_str to = destination(target);
    if (somethingAt(to)) {
        ui::message_box(window, u"目标对象已经存在，请选择其他路径用于恢复", u"提示",
                        ui::mb::ok | ui::mb::icon_warning);
        return;
    }
    t_errorChain chain;
    if (failed(kernal.restore(chain, deviceRoot, itemPath, time, to))) {
        showErrors(chain, window);
        return;
    }
    ui::message_box(window, u"恢复成功", u"提示", ui::mb::ok | ui::mb::icon_information);
    ui::destroy_window(window);
}
