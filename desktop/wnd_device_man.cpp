/*
 * Runs the device manager window: a list with one row per backup device the engine reports, and a
 * side panel whose links refresh the list, act on the selected row or start the wizard. Panel
 * links and the context menu carry the same command ids, so both end in onCommand, which hands
 * each to one method. The rows are a snapshot taken by refreshList; selectionChanged must run
 * after the selection changes to keep the two row-bound links in step. Errors gather in a
 * t_errorChain and are shown over this window.
 */
#include "desktop/wnd_device_man.h"

#include <vector>

#include "desktop/list_item_device.h"
#include "desktop/wnd_device_create_password.h"
#include "toolkit/panel.h"
#include "toolkit/program_path.h"
#include "toolkit/shell.h"

namespace ui = plat::ui;

namespace {

// The ids tie the controls and the context menu to onCommand: the popup entry with id 3 reaches
// erase() just as the panel link does. The id nothing is accepted there and has no effect.
enum command {
    deviceListId = 0,
    refresh = 1,
    createDevice = 2,
    eraseDevice = 3,
    setPassword = 4,
    nothing = 5,
};

constexpr std::u16string_view noSelection = u"请单击选择一个设备";

// The new link goes to the panel; callers keep the returned pointer only where they must enable or
// disable it later, as with deleteLink and passwordLink.
t_link* panelLink(t_panel& panel, int id, std::u16string_view text, std::u16string_view picture) {
    auto* link = new t_link(id, skin::none, true, text, picture);
    panel.addLine(side::top, link);
    return link;
}

}  // namespace

struct t_wndDeviceMan::t_parts {
    explicit t_parts(t_wndDeviceMan* owner) : panel(owner) {}
    // Declared before the panel: the panel's links go first, the list last.
    std::unique_ptr<t_listviewStd> list =
        std::make_unique<t_listviewStd>(deviceListId, ui::list_view_mode::details);
    t_panel panel;
};

t_wndDeviceMan::t_wndDeviceMan(t_kernal& kernal)
    : t_frame(u"沛洛备份 设备管理器", nullptr),
      kernal(kernal),
      parts_(std::make_unique<t_parts>(this)) {
    // deviceList and centreControl are plain pointers into parts_, so neither may be used once
    // parts_ is gone.
    deviceList = parts_->list.get();
    centreControl = deviceList;
    t_panel& panel = parts_->panel;
    panel.addGroup(side::top, u"列表");
    panelLink(panel, refresh, u"刷新", u"Refresh16.bmp");
    panel.addGroup(side::top, u"操作");
    panelLink(panel, createDevice, u"创建设备", u"NewDevice.bmp");
    deleteLink = panelLink(panel, eraseDevice, u"删除设备", u"Delete.bmp");
    passwordLink = panelLink(panel, setPassword, u"设置密码", u"Password.bmp");
    addDockedPanel(side::left, &panel);
}

t_wndDeviceMan::~t_wndDeviceMan() {
    // The window (with the controls in it) goes before the controls'
    // objects, and without a word to this half-gone object.
    ui::set_handler(window, nullptr);
    ui::destroy_window(window);
}

t_result t_wndDeviceMan::onCreate(t_errorChain& chain) {
    if (failed(t_frame::onCreate(chain))) {
        chain.addLine(u"框架创建失败");
        return failure();
    }
    deviceList->insertColumn(u"设备名称", 150, ui::list_align::left);
    deviceList->insertColumn(u"类型", 50, ui::list_align::centre);
    deviceList->insertColumn(u"密码保护", 70, ui::list_align::centre);
    deviceList->insertColumn(u"可用空间", 100, ui::list_align::right);
    // Runs before the first listing, so both links are off even if that listing fails and
    // refreshList returns early. A failed listing shows its errors but does not fail the creation.
    selectionChanged();
    refreshList();
    return success();
}

void t_wndDeviceMan::onDestroy() {
    // Only a window that was shown runs a modal loop of its own; one whose
    // creation failed would end the loop below it, the main window's.
    if (ui::is_visible(window)) ui::post_quit(0);
}

bool t_wndDeviceMan::onCommand(int code, int id) {
    switch (id) {
        case deviceListId:
            if (code == t_listviewStd::codeRefreshed) selectionChanged();
            return true;
        case refresh:
            refreshList();
            return true;
        case createDevice:
            startWizard();
            return true;
        case eraseDevice:
            erase();
            return true;
        case setPassword:
            changePassword();
            return true;
        case nothing:
            return true;
        default:
            return false;
    }
}

bool t_wndDeviceMan::onNotify(intptr_t* result, const ui::NotifyHeader* header, uintptr_t wparam) {
    if (header->id != deviceListId) return t_frame::onNotify(result, header, wparam);
    if (header->code == ui::list_notify::click) {
        selectionChanged();
    } else if (header->code == ui::list_notify::right_click && selectedDevice()) {
        // The right click may have moved the selection, so the links are brought in line before
        // the menu opens.
        selectionChanged();
        ui::Menu menu{{{u"删除设备", eraseDevice}, {u"设置密码", setPassword}}};
        ui::popup_menu(window, menu, ui::cursor_position(), ui::align_left | ui::align_top);
    }
    return true;
}

void t_wndDeviceMan::refreshList() {
    t_errorChain chain;
    std::vector<t_deviceRecord> devices;
    if (failed(kernal.listDevices(chain, devices))) {
        showErrors(chain, window);
        return;
    }
    deviceList->clear();
    for (const t_deviceRecord& d : devices)
        deviceList->addItem(std::make_unique<t_listItemDevice>(d));
    // When the list reports codeRefreshed, onCommand runs selectionChanged, because the old
    // selection went with the old rows.
    deviceList->refresh();
}

t_listItemDevice* t_wndDeviceMan::selectedDevice() {
    return dynamic_cast<t_listItemDevice*>(deviceList->selectedItem());
}

void t_wndDeviceMan::selectionChanged() {
    const bool selected = selectedDevice() != nullptr;
    for (t_link* link : {deleteLink, passwordLink}) {
        ui::enable_window(link->window, selected);
        ui::invalidate(link->window);
    }
    onSize();
}

void t_wndDeviceMan::startWizard() {
    t_errorChain chain;
    t_str program;
    // The shell is asked only if the path could be built. Either failure ends in one box, with the
    // line added below coming after the cause.
    if (failed(programRelativePath(chain, program, wizardProgram)) ||
        failed(openWithShell(program, chain, {}, 1))) {
        chain.addLine(u"创建设备失败");
        showErrors(chain, window);
    }
}

void t_wndDeviceMan::erase() {
    t_listItemDevice* device = selectedDevice();
    if (!device) {
        ui::message_box(window, noSelection, u"提示", ui::mb::ok | ui::mb::icon_information);
        return;
    }
    t_str question(u"确定要彻底清除");
    question += device->displayText();
    question += u"上的备份数据么？";
    question += u"\n\n警告：删除后数据将无法恢复";
    const t_str root = device->pathText;  // the row may not outlive the box
    if (ui::message_box(window, question, u"提示", ui::mb::yes_no | ui::mb::icon_warning) ==
        ui::id::no)
        return;
    t_errorChain chain;
    // Success does not touch the list: the row stays until the next refresh.
    if (failed(kernal.deleteDevice(chain, root))) showErrors(chain, window);
}

void t_wndDeviceMan::changePassword() {
    t_listItemDevice* device = selectedDevice();
    if (!device) {
        ui::message_box(window, noSelection, u"提示", ui::mb::ok | ui::mb::icon_information);
        return;
    }
    // The dialog holds its own t_itemDevice_base, not the row itself.
    t_wndDeviceCreatePassword dialog(kernal, *device);
    dialog.doModal(this, ui::style::overlapped_window, 213, 152);
    // Runs however the dialog ended, since a password set or cleared changes the third column.
    refreshList();
}
