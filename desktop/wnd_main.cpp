/*
 * Runs the client's main window: builds its toolbar, address row, status row and side panel, and
 * turns clicks, menu choices and list notifications into requests to the engine. What the list
 * shows follows from deviceRoot, folder and the time from chosenVersionTime(); handlers change one
 * of these and call requestRefresh(), while refresh() fetches the matching entries. createMain
 * must come first: it starts the engine link and then creates the window, whose onCreate fills the
 * controls. The selected row's flags decide which commands are usable. While a child window runs
 * modally, modalWindow or passwordPrompt points at it.
 */
#include "desktop/wnd_main.h"

#include <ctime>

#include "desktop/kernal_paths.h"
#include "desktop/main_items.h"
#include "desktop/web_site.h"
#include "desktop/wnd_about.h"
#include "desktop/wnd_checkout.h"
#include "desktop/wnd_device_man.h"
#include "desktop/wnd_password.h"
#include "desktop/wnd_skipped.h"
#include "engine/base/version.h"
#include "platform/clock.h"
#include "platform/unicode.h"
#include "toolkit/button.h"
#include "toolkit/program_path.h"
#include "toolkit/separator.h"
#include "toolkit/shell.h"
#include "toolkit/skin.h"
#include "toolkit/wnd_bmp.h"

namespace ui = plat::ui;

namespace {

constexpr const char16_t* kPickOne = u"请单击选择一个目录或者文件";
constexpr const char16_t* kConfirmCaption = u"沛洛备份 - 操作确认";

t_str timeText(int64_t seconds) {
    t_str s;
    return s.appendTimeText(seconds);
}

// Switches a control on or off and asks for a repaint, so that what is drawn follows the new
// state.
void enable(t_wndEx* w, bool on) {
    ui::enable_window(w->window, on);
    ui::invalidate(w->window);
}

ui::MenuItem item(std::u16string_view text, int id) {
    ui::MenuItem m;
    m.text = std::u16string(text);
    m.id = id;
    return m;
}
ui::MenuItem separator() {
    ui::MenuItem m;
    m.separator = true;
    return m;
}
// The heading itself gets id 0; the command ids sit on the entries inside it.
ui::MenuItem submenu(std::u16string_view text, std::vector<ui::MenuItem> items) {
    ui::MenuItem m = item(text, 0);
    m.items = std::move(items);
    return m;
}

// The extension the temporary copy of a file gets, so the desktop picks
// the application for its type: the text after the name's last ".", none
// when that holds a "\" (the copy's name is kept in drive form).
std::u16string_view copyExtension(std::u16string_view name) {
    // "report.tar.gz" gives "gz". In "a.b\readme" the last dot belongs to a folder, the text after
    // it holds a "\", and the result is empty, as it is for a name without a dot or ending in one.
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return {};
    std::u16string_view extension = name.substr(dot + 1);
    return extension.find(u'\\') == std::u16string_view::npos ? extension : std::u16string_view();
}

}  // namespace

// What the frame docks; it owns the controls (the file list itself).
struct t_wndMain::t_layouts {
    t_layouts(t_wndMain* w, t_static* folderText, t_static* itemField)
        : toolbar(w), address(w, folderText), status(w, itemField), panel(w) {}
    // Declared first and so destroyed last: the layout managers and the panel go before the list
    // that fileList and centreControl point to.
    t_listviewStd list{cmdList, ui::list_view_mode::details};
    t_layoutManager toolbar;
    t_layoutManager address;
    t_layoutManager status;
    t_panel panel;
};

t_wndMain::t_wndMain() : t_frame(u"沛洛备份 v1.0", nullptr) {
    // These two must exist before the layouts are made, because the address and status rows take
    // them in their constructors.
    folderText = new t_static(-1, u"\\", skin::edit, u"folder.bmp");
    itemField = new t_static(-1, u" ", skin::buttonDown);
    layouts_ = std::make_unique<t_layouts>(this, folderText, itemField);
    fileList = &layouts_->list;
    centreControl = fileList;

    // The toolbar.
    t_layoutManager& tb = layouts_->toolbar;
    tb.addLine(side::left);
    homeButton = new t_button(cmdHome, u"备份列表", skin::none, u"home.bmp");
    tb.addItem(side::left, homeButton);
    tb.addLine(side::left);
    upButton = new t_button(cmdUp, u"向上", skin::none, u"up.bmp");
    tb.addItem(side::left, upButton);
    tb.addLine(side::left);
    refreshButton = new t_button(cmdRefresh, u"刷新", skin::none, u"refresh.bmp");
    tb.addItem(side::left, refreshButton);
    tb.addLine(side::left);
    tb.addItem(side::left, new t_separator(skin::none, 3));
    tb.addLine(side::right);
    logo = new t_wndBmp(u"logo.bmp", cmdAbout);
    tb.addItem(side::right, logo);
    tb.addLine(side::right);
    tb.addItem(side::right, new t_separator(skin::none, 1));
    tb.addLine(side::left);
    listStyle = new t_dropdown(cmdListStyle, skin::none, skin::buttonUp, u"", u"没有选项",
                               u"ListViewStyle.bmp");
    tb.addItem(side::left, listStyle);
    progressBar = new t_progress(64, 20);
    progressBar->setTotal(1000);
    tb.addLine(side::right, progressBar);
    progressText = new t_static(-1, u"服务器正在工作", skin::none);
    tb.addItem(side::bottom, progressText);

    // The address row.
    t_layoutManager& ad = layouts_->address;
    ad.addLine(side::left, new t_static(-1, u"备份设备", skin::none));
    deviceChoice = new t_dropdown(cmdDevice, skin::edit, skin::edit, u"请插入设备", u"请插入设备",
                                  u"Device.bmp");
    ad.addLine(side::left, deviceChoice);
    ad.addLine(side::left, new t_static(-1, u"中的资料：", skin::none));

    // The status row: item field, size, time, device, device kind.
    t_layoutManager& st = layouts_->status;
    deviceKindField = new t_static(-1, u" ", skin::buttonDown);
    deviceField = new t_static(-1, u" ", skin::buttonDown);
    timeField = new t_static(-1, u" ", skin::buttonDown);
    sizeField = new t_static(-1, u" ", skin::buttonDown);
    // Lines docked to the right fill the row from its edge inwards, so the fields are added in the
    // reverse of their reading order: the device kind ends up outermost.
    for (t_static* field : {deviceKindField, deviceField, timeField, sizeField})
        st.addLine(side::right, field);
    // Shown only while a backup pass left files out; a click lists them.
    skippedLink = new t_link(cmdSkipped, skin::none, false, u" ");
    skippedLink->visible = false;
    st.addLine(side::right, skippedLink);

    // The side panel.
    t_panel& p = layouts_->panel;
    // Adds one link to the panel and returns it, so that the links whose state depends on the
    // selection or the version choice can be kept in members. The results for creating and
    // managing devices are dropped, as nothing here switches those two.
    auto link = [&](int id, const char16_t* text, const char16_t* icon,
                    int skinNumber = skin::none) {
        auto* l = new t_link(id, skinNumber, true, text, icon);
        p.addLine(side::top, l);
        return l;
    };
    p.addGroup(side::top, u"设备中的资料");
    openLink = link(cmdOpen, u"打开资料", u"open.bmp");
    restoreLink = link(cmdRestore, u"还原资料", u"CheckOut.bmp");
    p.addGroup(side::top, u"查看备份版本");
    versionChoice = new t_option(cmdVersionChoice, skin::none);
    versionChoice->addOption(u"最新版本");
    versionChoice->addOption(u"历史版本");
    // Option 0 is the latest version and option 1 the history; the rest of the code tests for 1.
    // The controls that depend on this choice are set up later, in onCreate.
    versionChoice->select(0);
    p.addLine(side::top, versionChoice);
    dayPicker = new t_daytime(cmdDay, u"yyyy-MM-dd");
    p.addLine(side::top, dayPicker);
    timeChoice =
        new t_dropdown(cmdTime, skin::edit, skin::edit, u"当天无备份", u"当天无备份", u"clock.bmp");
    p.addLine(side::top, timeChoice);
    deleteVersionLink = link(cmdDeleteVersion, u"删除此版本", u"DeleteVersion.bmp");
    p.addGroup(side::top, u"自动备份");
    addLink = link(cmdAddAutoBackup, u"添加自动备份", u"AddFile.bmp");
    stopLink = link(cmdStopBackup, u"停止备份", u"StopBackup.bmp", skin::sheet);
    p.addGroup(side::top, u"备份设备");
    link(cmdNewDevice, u"创建设备", u"NewDevice.bmp");
    link(cmdDeviceMan, u"设备管理", u"DeviceMan.bmp");

    addDockedManager(side::top, &layouts_->toolbar);
    addDockedManager(side::top, &layouts_->address);
    addDockedManager(side::bottom, &layouts_->status);
    addDockedPanel(side::left, &layouts_->panel);
}

t_wndMain::~t_wndMain() {
    // The window goes first, without a word to this object: the controls
    // below are deleted with the layouts, and no quit is posted.
    ui::set_handler(window, nullptr);
    ui::destroy_window(window);
}

t_result t_wndMain::createMain(t_errorChain& chain) {
    // The engine first: without it there is nothing to show.
    if (failed(kernal.init(chain))) {
        chain.addLine(u"框架创建失败");
        return failure();
    }
    // The menu is passed to create() as an integer holding the address of this local, so it has to
    // stay alive until that call returns. Its entries use the same ids as the panel links and
    // toolbar buttons and therefore share their handlers.
    ui::Menu menu;
    menu.items = {
        submenu(u"文件(&F)", {item(u"打开资料(&O)", cmdOpen), item(u"还原资料(&R)", cmdRestore),
                              separator(), item(u"退出(&X)", cmdExit)}),
        submenu(u"备份(&F)",
                {item(u"添加自动备份(&A)", cmdAddAutoBackup), item(u"停止备份(&S)", cmdStopBackup),
                 separator(), item(u"删除当前版本(&R)", cmdDeleteVersion), separator(),
                 item(u"未能备份的文件(&U)...", cmdSkipped)}),
        submenu(u"设备(&F)",
                {item(u"创建设备(&N)", cmdNewDevice), item(u"设备管理(&M)...", cmdDeviceMan)}),
        submenu(u"帮助(&F)",
                {item(u"沛洛主页(&H)", cmdHomePage), item(u"使用手册(&M)", cmdManual),
                 item(u"版本信息(&V)", cmdVersionInfo), item(u"检查更新(&V)", cmdCheckUpdate),
                 separator(), item(u"关于沛洛(&A)", cmdAbout)}),
    };
    if (failed(t_top::create(chain, nullptr, uintptr_t(&menu), ui::style::overlapped_window, 0, 0,
                             0))) {
        chain.addLine(u"框架创建失败");
        return failure();
    }
    return success();
}

t_result t_wndMain::onCreate(t_errorChain& chain) {
    if (failed(t_frame::onCreate(chain))) return failure();
    fileList->insertColumn(u"名称", 200, ui::list_align::left);
    fileList->insertColumn(u"大小", 100, ui::list_align::right);
    fileList->insertColumn(u"类型", 100, ui::list_align::right);
    fileList->insertColumn(u"修改时间", 120, ui::list_align::right);
    listStyle->addItem(std::make_unique<t_itemListStyle>(u"平铺", 4));
    listStyle->addItem(std::make_unique<t_itemListStyle>(u"图标", 3));
    listStyle->addItem(std::make_unique<t_itemListStyle>(u"列表", 0));
    listStyle->addItem(std::make_unique<t_itemListStyle>(u"详情", 1));
    // An index, not a view mode: the fourth item, 详情, carries mode 1 and matches the details view
    // the list was built with.
    listStyle->select(3);
    // Feeds the version choice through its normal handler once, which switches off the day, the
    // time and the delete link for the latest version and sets the starting folder. An error on
    // that path is shown in its own box and does not fail the creation.
    onCommand(notification::selected, cmdVersionChoice);
    // With no device chosen yet, a listing that is not empty also sets deviceRoot to its first
    // device. A failed listing fails the creation of the window.
    if (failed(refreshDevices(chain))) return failure();
    return startStatus(chain);
}

// Closing only hides the window, and the false result reports the close as refused, so the object
// and its status work go on. The exit command is what destroys the window.
bool t_wndMain::onClose() {
    ui::show_window(window, false);
    return false;
}

// Undoes startStatus from onCreate before the message loop is told to end.
void t_wndMain::onDestroy() {
    stopStatus();
    ui::post_quit(0);
}

// Gives the moment whose state is to be shown or restored: the current time for the latest
// version, or the date of the entry chosen in timeChoice for the history. False means that the
// history is on but no time is chosen; callers then do nothing, and time is left as it was.
bool t_wndMain::chosenVersionTime(int64_t& time) {
    if (versionChoice->selected() != 1) {
        time = int64_t(std::time(nullptr));
        return true;
    }
    auto* chosen = static_cast<t_itemPacketTime*>(timeChoice->selectedItem());
    if (!chosen) return false;
    time = chosen->date;
    return true;
}

// Brings the list in line with the device, folder and version time. It compares keys first, then
// clears the list, makes sure the device is readable, fetches the entries and only then updates
// the texts around the list. Having no version time or no password is not an error: both return
// success.
t_result t_wndMain::refresh(t_errorChain& chain) {
    int64_t time = 0;
    if (!chosenVersionTime(time)) return success();
    // A copy, because the password dialog handles messages while it is open and deviceRoot can
    // change meanwhile; the comparison after the prompt needs the value from before it.
    const t_str root = deviceRoot;
    // The key is kept for what is about to be shown even when the list is
    // empty now: a key left from an earlier view would later match that
    // view again while the list still shows another one.
    t_errorChain ignored;
    std::array<uint8_t, 24> key{};
    const bool known = !failed(kernal.viewKey(ignored, root, folder, time, key));
    // An equal key means the rows already show this view, so the rows and their selection stay and
    // no password is asked for. An empty list is fetched again even when its key matches.
    if (known && fileList->count() > 0 && key == viewKey) return success();
    viewKey = known ? key : std::array<uint8_t, 24>{};
    // Emptied before the prompt, so that rows of the previous view do not stand under the new
    // device or folder while the question is open or after it is declined.
    fileList->clear();
    if (!promptPassword(root)) {
        selectionChanged();
        return success();
    }
    // The device may have gone while the password was asked for.
    if (root != deviceRoot) return success();
    std::vector<t_fileEntry> entries;
    if (failed(kernal.listFolder(chain, root, folder, time, entries))) {
        selectionChanged();
        chain.addLine(u"更新列表失败");
        return failure();
    }
    for (const t_fileEntry& e : entries) fileList->addItem(std::make_unique<t_listItemFile>(e));
    fileList->refresh();
    // selectionChanged falls back to this time when no row is selected, so it is set only once the
    // entries of that time are in the list.
    viewedTime = time;
    folderText->setText(hostText(folder));
    timeField->setText(timeText(viewedTime));
    sizeField->setText(u"");
    t_str count;
    // Written after the list's refresh: selectionChanged, which runs when the list reports
    // codeRefreshed, blanks this field if no row is selected.
    itemField->setText(count.format(u"%d个对象", fileList->count()));
    relayout();
    return success();
}

// Returns true once the engine reports the device readable, asking for the password as often as
// needed. Cancelling, or an unlock request that fails, stores the device in promptDeclined, and
// further calls for it return false without a dialog while that value stands. A device that is
// already readable passes before that check.
bool t_wndMain::promptPassword(const t_str& root) {
    t_errorChain ignored;
    bool readable = false;
    if (failed(kernal.queryUnlocked(ignored, root, readable))) return false;
    if (readable) return true;
    if (promptDeclined == root) return false;
    bool wrong = false;
    while (!readable) {
        t_str text = wrong ? t_str(u"密码错。请重新输入设备") : t_str(u"请输入备份设备");
        text += hostText(root);
        text += u"的密码：";
        t_wndPassword prompt(text);
        // The prompt lives for one round of the loop, so the pointer is reset as soon as doModal
        // returns and before any of the exits below.
        passwordPrompt = &prompt;
        const int answer = prompt.doModal(this, 0x00CF0000, 229, 130);
        passwordPrompt = nullptr;
        if (answer != 1) {
            promptDeclined = root;
            return false;
        }
        t_errorChain chain;
        if (failed(kernal.unlock(chain, root, prompt.password, prompt.remember))) {
            showErrors(chain, window);
            promptDeclined = root;
            return false;
        }
        // A successful unlock call does not mean that the password was right; this query decides.
        // If the device is still unreadable, the loop goes round again with the text for a wrong
        // password.
        if (failed(kernal.queryUnlocked(ignored, root, readable))) return false;
        wrong = true;
    }
    return true;
}

t_result t_wndMain::refreshDevices(t_errorChain& chain) {
    std::vector<t_deviceRecord> devices;
    if (failed(kernal.listDevices(chain, devices))) {
        chain.addLine(u"刷新失败");
        return failure();
    }
    showDevices(devices);
    return success();
}

void t_wndMain::showDevices(const std::vector<t_deviceRecord>& devices) {
    // An empty listing changes nothing: the choices and deviceRoot stay as they were.
    if (devices.empty()) return;
    deviceChoice->clear();
    for (const t_deviceRecord& d : devices)
        deviceChoice->addItem(std::make_unique<t_dropdownItemDevice>(d));
    // The device in view is remembered by its path and not by its item, since every listing
    // replaces the items. Only when no device is set does the first one listed become the current
    // one.
    if (deviceRoot.empty()) {
        deviceRoot = devices.front().path;
        deviceChoice->select(0);
    }
}

void t_wndMain::relayout() {
    onSize();
    ui::invalidate(window);
}

// Copies the selected row's details to the status row and enables the links by its flags: stopping
// needs subscription, restoring needs stored, opening needs only a row. Without a row the time
// field shows the time of the whole view and all three links go off.
void t_wndMain::selectionChanged() {
    auto* row = static_cast<t_listItemFile*>(fileList->selectedItem());
    if (row) {
        itemField->setText(row->displayName);
        t_str size;
        sizeField->setText(size.appendSizeText(row->size));
        timeField->setText(timeText(row->time));
        enable(stopLink, row->subscription);
        enable(restoreLink, row->stored);
        enable(openLink, true);
    } else {
        timeField->setText(timeText(viewedTime));
        itemField->setText(u"");
        sizeField->setText(u"");
        enable(stopLink, false);
        enable(restoreLink, false);
        enable(openLink, false);
    }
    relayout();
}

// Follows a change of version choice or day. For the latest version it returns to the home folder
// and asks for a refresh; for the history it fills timeChoice with the versions of the picked day
// and does not touch the folder.
t_result t_wndMain::loadDayTimes(t_errorChain& chain) {
    if (versionChoice->selected() != 1) {
        t_kernal::homePath(folder);
        requestRefresh();
        return success();
    }
    // The picker gives the day's local midnight; the zone is read for that
    // moment, so a summer-time day starts at its own midnight too.
    const int64_t t = dayPicker->getTime();
    time_t tt = time_t(t);
    std::tm local{};
    localtime_r(&tt, &local);
    // zone is what must be added to local time to get UTC, so it is negative east of Greenwich:
    // -28800 for UTC+8.
    const int64_t zone = -int64_t(local.tm_gmtoff);
    int64_t dayStart = t - zone;
    // Rounds down to a whole local day; the double remainder keeps the result right for times
    // before 1970 as well. With t = 100000 at UTC+8, local time is 128800, the remainder 42400,
    // the local midnight 86400, and adding the zone gives 57600 in UTC.
    dayStart -= ((dayStart % 86400) + 86400) % 86400;
    dayStart += zone;
    std::vector<t_versionRecord> versions;
    if (failed(kernal.listVersions(chain, deviceRoot, dayStart, dayStart + 86400, versions))) {
        chain.addLine(u"更新列表失败");
        return failure();
    }
    timeChoice->clear();
    for (const t_versionRecord& v : versions)
        timeChoice->addItem(std::make_unique<t_itemPacketTime>(v.date, dayStart));
    // A day with versions starts on the last one listed: of three, index 2. On a day without any,
    // nothing is chosen, chosenVersionTime returns false and refresh leaves the list alone.
    if (versions.empty())
        timeChoice->select(-1);
    else
        timeChoice->select(timeChoice->itemCount() - 1);
    relayout();
    return success();
}

// Handles commands in two stages. Controls that report several codes are dealt with first and
// return at once, whether or not the code mattered; everything else counts only as a click. False
// tells the caller that the command was not handled here.
bool t_wndMain::onCommand(int code, int id) {
    t_errorChain chain;
    // The call that fills chain is the argument, so it has finished before show looks at the
    // result and opens the box.
    auto show = [&](t_result r) {
        if (failed(r)) showErrors(chain, window);
    };
    // The controls that report more than a click.
    switch (id) {
        case cmdDevice:
            if (code == t_dropdown::codeOpening) {
                // The choices are listed anew as the dropdown opens, so that it offers the devices
                // present at that moment.
                show(refreshDevices(chain));
            } else if (code == t_dropdown::codeSelected) {
                auto* chosen = static_cast<t_dropdownItemDevice*>(deviceChoice->selectedItem());
                if (!chosen) {
                    deviceRoot.clear();
                    deviceField->setText(u"请选择备份设备");
                    deviceKindField->setText(u"");
                } else {
                    deviceRoot = chosen->pathText;
                    deviceField->setText(hostText(deviceRoot));
                    deviceKindField->setText(chosen->local ? u"本机备份" : u"外部备份");
                    // A folder seen on the previous device need not exist on this one, so the view
                    // starts again from the home path.
                    t_kernal::homePath(folder);
                }
                requestRefresh();
                relayout();
            }
            return true;
        case cmdVersionChoice:
            if (code == notification::selected) {
                const bool history = versionChoice->selected() == 1;
                enable(dayPicker, history);
                enable(timeChoice, history);
                enable(deleteVersionLink, history);
                show(loadDayTimes(chain));
            }
            return true;
        case cmdTime:
            // The entry chosen here is read later by chosenVersionTime, so asking for a refresh is
            // enough.
            if (code == t_dropdown::codeSelected) requestRefresh();
            return true;
        case cmdList:
            if (code == t_listviewStd::codeRefreshed) selectionChanged();
            return true;
        case cmdListStyle:
            if (code == t_dropdown::codeSelected)
                if (auto* style = static_cast<t_itemListStyle*>(listStyle->selectedItem()))
                    fileList->setView(style->mode);
            return true;
        default:
            break;
    }
    if (code != notification::clicked) return false;
    switch (id) {
        case cmdNewDevice: {
            t_str wizard;
            if (failed(programRelativePath(chain, wizard, u"Mountwise")) ||
                failed(openWithShell(wizard, chain, {}, 1)))
                showErrors(chain, window);
            return true;
        }
        case cmdDeviceMan: {
            t_wndDeviceMan manager(kernal);
            // modalWindow points to an object on this stack frame and must be cleared before the
            // block ends. The view is refreshed afterwards because the manager can erase a
            // device's data or change its password.
            modalWindow = &manager;
            manager.runModal(this, 0, 0x80CC0000, 0, 600, 450, 0);
            modalWindow = nullptr;
            requestRefresh();
            return true;
        }
        case cmdHome:
            t_kernal::homePath(folder);
            requestRefresh();
            return true;
        case cmdUp:
            t_kernal::parentPath(folder);
            requestRefresh();
            return true;
        case cmdRefresh:
            requestRefresh();
            return true;
        case cmdAddAutoBackup:
            addAutoBackup();
            return true;
        case cmdOpen:
            openSelected();
            return true;
        case cmdRestore:
            restoreSelected();
            return true;
        case cmdStopBackup:
            stopSelected();
            return true;
        case cmdDeleteVersion:
            deleteChosenVersion();
            return true;
        case cmdSkipped:
            showSkipped();
            return true;
        case cmdExit:
            if (ui::message_box(window, u"真的停止备份么？", u"沛洛备份", ui::mb::ok_cancel) ==
                ui::id::ok)
                ui::destroy_window(window);
            // After a yes the window is already destroyed at this point, and onDestroy has stopped
            // the status work and posted the quit.
            return true;
        case cmdAbout: {
            t_wndAbout about;
            modalWindow = &about;
            about.doModal(this, 0x80C80000, 483, 333);
            modalWindow = nullptr;
            return true;
        }
        case cmdHomePage:
            show(openWebPage(chain, u"/"));
            return true;
        case cmdManual:
            show(openWebPage(chain, u"/faq/"));
            return true;
        case cmdVersionInfo: {
            t_str path;
            // The casts make the three version parts match the %d in the format, whatever types
            // the functions return.
            path.format(u"/Online/?Act=QueryClientVersionInfo&v1=%d&v2=%d&v3=%d",
                        int(pm::version_major()), int(pm::version_minor()),
                        int(pm::version_type()));
            show(openWebPage(chain, path));
            return true;
        }
        case cmdCheckUpdate:
            // This call takes no chain, so the text for the box is added here.
            if (failed(kernal.checkUpdate())) {
                chain.addLine(u"通讯错误");
                showErrors(chain, window);
            }
            return true;
        default:
            return false;
    }
}

// Tells the senders apart by window handle. List codes other than the three below, and
// notifications from other controls, go on to the frame.
bool t_wndMain::onNotify(intptr_t* result, const ui::NotifyHeader* header, uintptr_t wparam) {
    if (header && header->from == uintptr_t(fileList->window)) {
        switch (header->code) {
            case ui::list_notify::click:
                selectionChanged();
                return true;
            case ui::list_notify::double_click:
                openSelected();
                return true;
            case ui::list_notify::right_click:
                contextMenu();
                return true;
            default:
                break;
        }
    }
    if (header && header->from == uintptr_t(dayPicker->window) &&
        header->code == ui::list_notify::date_changed) {
        t_errorChain chain;
        if (failed(loadDayTimes(chain))) showErrors(chain, window);
        return true;
    }
    return t_frame::onNotify(result, header, wparam);
}

t_listItemFile* t_wndMain::selectedRow() {
    return static_cast<t_listItemFile*>(fileList->selectedItem());
}

// Offers only what the row allows, by the same flags that selectionChanged uses for the links.
// Without a row the menu holds just the command for adding an automatic backup, with no separator
// above it.
void t_wndMain::contextMenu() {
    ui::Menu menu;
    if (t_listItemFile* row = selectedRow()) {
        menu.items.push_back(item(row->isFolder ? u"打开目录" : u"打开资料", cmdOpen));
        if (row->stored)
            menu.items.push_back(item(row->isFolder ? u"恢复目录" : u"恢复文件", cmdRestore));
        if (row->subscription) menu.items.push_back(item(u"停止备份", cmdStopBackup));
        menu.items.push_back(separator());
    }
    menu.items.push_back(item(u"添加自动备份", cmdAddAutoBackup));
    ui::popup_menu(window, menu, ui::cursor_position(), ui::align_left | ui::align_top);
}

void t_wndMain::openSelected() {
    t_listItemFile* row = selectedRow();
    if (!row) {
        ui::message_box(window, kPickOne, u"提示", ui::mb::ok | ui::mb::icon_information);
        return;
    }
    if (row->isFolder) {
        // Entering a folder changes only folder; the device and version time stay, so the refresh
        // shows the same version one level down.
        folder = row->path;
        requestRefresh();
        return;
    }
    int64_t time = 0;
    if (!chosenVersionTime(time)) return;
    // A copy of the version's file, read-only so nobody mistakes it for the
    // original; left in the temporary folder for the application to read.
    t_errorChain chain;
    t_str copy;
    // Each step needs the one before it, and the first failure skips the rest and shows the chain.
    // The file must be written before it is made read-only, and both come before the application
    // opens it.
    if (failed(temporaryFileName(chain, copy, u"PL", copyExtension(lastName(row->path)))) ||
        failed(kernal.restore(chain, deviceRoot, row->path, time, hostText(copy))) ||
        failed(setReadOnly(copy, chain, true)) || failed(openWithShell(copy, chain, {}, 1)))
        showErrors(chain, window);
}

void t_wndMain::restoreSelected() {
    t_listItemFile* row = selectedRow();
    if (!row) {
        ui::message_box(window, kPickOne, u"提示", ui::mb::ok | ui::mb::icon_information);
        return;
    }
    int64_t time = 0;
    if (!chosenVersionTime(time)) return;
    // The dialog receives the same version time that the list is built from, so a history view
    // restores the file as of the chosen version.
    t_wndCheckout restore(deviceRoot, row->path, time, row->isFolder);
    modalWindow = &restore;
    restore.doModal(this, 0x00CF0000, 370, 125);
    modalWindow = nullptr;
}

void t_wndMain::deleteChosenVersion() {
    int64_t time = 0;
    if (!chosenVersionTime(time)) return;
    t_str question(u"确定要从备份设备");
    question += hostText(deviceRoot);
    question += u" 中删除版本 [";
    question += timeText(time);
    question += u"] 么？\n该版本中的资料拷贝将被删除，并不可恢复。";
    if (ui::message_box(window, question, kConfirmCaption,
                        ui::mb::ok_cancel | ui::mb::icon_question) != ui::id::ok)
        return;
    t_errorChain chain;
    if (failed(kernal.deleteVersion(chain, deviceRoot, time))) {
        showErrors(chain, window);
        return;
    }
    // The deleted version must leave the dropdown before the list is refreshed, since the refresh
    // takes its time from the dropdown's selection. If the day has no versions left, no time
    // remains chosen.
    if (failed(loadDayTimes(chain))) showErrors(chain, window);
    requestRefresh();
}

void t_wndMain::stopSelected() {
    t_listItemFile* row = selectedRow();
    if (!row) {
        ui::message_box(window, kPickOne, u"提示", ui::mb::ok | ui::mb::icon_information);
        return;
    }
    t_str question(u"确定要从备份设备 ");
    question += hostText(deviceRoot);
    question += u" 中停止备份文档么？\n";
    question += hostText(row->path);
    if (ui::message_box(window, question, kConfirmCaption,
                        ui::mb::ok_cancel | ui::mb::icon_question) != ui::id::ok)
        return;
    t_errorChain chain;
    // Stopping is asked for per device and takes both the folder in view and the row's path. The
    // refresh below follows a failure too.
    if (failed(kernal.stopAutoBackupItem(chain, deviceRoot, folder, row->path)))
        showErrors(chain, window);
    requestRefresh();
}

void t_wndMain::addAutoBackup() {
    std::optional<std::string> picked =
        ui::pick_file_or_folder(window, u"请选择需要加入自动备份的文件：");
    // No value means that nothing was picked, and the command ends without a message.
    if (!picked) return;
    const std::u16string path = plat::widen(*picked);
    t_errorChain chain;
    if (failed(kernal.addAutoBackup(chain, deviceRoot, path))) {
        chain.addLine(u"添加自动备份失败\n（未插入备份设备，或插入的备份设备不是由本机创建。）");
        showErrors(chain, window);
    } else {
        std::u16string text = u"设置自动备份成功\n\"" + path + u"\"的所有变化将被自动备份";
        ui::message_box(window, text, u"沛洛备份 - 操作成功",
                        ui::mb::ok | ui::mb::icon_information);
    }
    // Posted instead of called, so the refresh is handled as a command of its own after this
    // method has returned; it follows success and failure alike.
    ui::post_message(window, ui::msg::command, cmdRefresh, 0);
}

void t_wndMain::showSkipped() {
    t_wndSkipped skipped(kernal);
    // Set only while runModal is running; skipped is a local and is gone when this method returns.
    modalWindow = &skipped;
    skipped.runModal(this, 0, 0x80CC0000, 0, 640, 400, 0);
    modalWindow = nullptr;
}
