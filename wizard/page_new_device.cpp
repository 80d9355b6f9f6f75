#include "wizard/page_new_device.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "client/paths.h"
#include "platform/drives.h"
#include "toolkit/text.h"

namespace ui = plat::ui;

uint32_t logicalDriveMask() {
    uint32_t mask = 0;
    for (const plat::Drive& d : plat::list_drives()) mask |= 1u << (d.letter - 'A');
    return mask;
}

// ------------------------------------------------------------ drive item

t_wizardDevice_NewDevice::t_itemDriver::t_itemDriver(std::u16string_view root,
                                                     const t_engineDevices& devices)
    : root(root), initialised(devices.holds(root)) {
    char letter = char(root.empty() ? 0 : root[0]);
    auto drive = plat::find_drive(letter);
    plat::DriveType type = drive ? drive->type : plat::DriveType::remote;
    plat::VolumeInfo info;
    if (drive && plat::volume_info(letter, info) == 0) {
        label = info.label.empty() ? t_str(u"本地磁盘") : t_str(info.label);
        eligible = type == plat::DriveType::removable || type == plat::DriveType::fixed;
    } else {
        label = type == plat::DriveType::fixed   ? u"本地磁盘"
                : type == plat::DriveType::cdrom ? u"光盘驱动器"
                                                 : u"磁盘";
        eligible = false;
    }
}

t_str t_wizardDevice_NewDevice::t_itemDriver::displayText() {
    // A person reads the drive's folder, not its letter.
    t_str text = label;
    text += u" (";
    text += pm::client::host_text(root);
    text += u")";
    if (initialised) text += u" <已初始化>";
    return text;
}

// ------------------------------------------------------------------ page

namespace {
t_static* text(std::u16string_view s) {
    return new t_static(-1, s, skin::none);
}
}  // namespace

t_wizardDevice_NewDevice::t_wizardDevice_NewDevice(t_wizard* wizard, t_str& deviceRoot,
                                                   t_kernal& kernal, t_engineDevices& devices)
    : t_wizardPage(wizard, u"初始化存储设备"),
      deviceRoot(deviceRoot),
      kernal(kernal),
      engineDevices(devices) {
    driveList = new t_listbox(listId, 250, 50);
    prompt = new t_prompt;
    onlyRemovable = new t_checkbox(onlyRemovableId, u"只显示移动存储设备", skin::face);
    status = text(u" ");
    verifyEdit = new t_edit(verifyId, 64, 20, ui::style::edit_password);
    verifyLabel = text(u"校验密码：");
    passwordEdit = new t_edit(passwordId, 64, 20, ui::style::edit_password);
    passwordLabel = text(u"输入密码：");
    usePassword = new t_checkbox(usePasswordId, u"对选定设备使用密码保护：", skin::none);

    // The list in a left column, the prompt above it and the filter below;
    // in the rest, bottom-up: status, verify row, password row, the box.
    addLine(side::left, driveList);
    addItem(side::top, prompt);
    addItem(side::bottom, onlyRemovable);
    addLine(side::left, text(u"  "));
    addLine(side::bottom);
    addItem(side::right, status);
    addLine(side::bottom, verifyEdit);
    addItem(side::left, verifyLabel);
    addLine(side::bottom, passwordEdit);
    addItem(side::left, passwordLabel);
    addLine(side::bottom, usePassword);
}

t_result t_wizardDevice_NewDevice::refresh(t_errorChain& chain, bool keepChoice) {
    const bool removableOnly = onlyRemovable->isChecked();
    // Behind the files page nobody sees the list change: the drive chosen
    // stays chosen while it is there, or finish would find none.
    t_str chosen;
    if (auto* item = static_cast<t_itemDriver*>(driveList->selectedItem());
        item && (keepChoice || (wizard && wizard->currentPagePtr() != this)))
        chosen = item->root;
    driveList->clear();
    lastDriveMask = logicalDriveMask();
    if (lastDriveMask == 0) {
        chain.addLastErrorLine();
        return failure();
    }
    // The disk that holds "/" stands for the one with the system folder.
    std::vector<std::string> systemDisks;
    if (removableOnly) systemDisks = plat::volume_disks('C');
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if (!(lastDriveMask & (1u << (letter - 'A')))) continue;
        if (removableOnly && !systemDisks.empty()) {
            std::vector<std::string> own = plat::volume_disks(letter);
            bool shared = std::any_of(own.begin(), own.end(), [&](const std::string& d) {
                return std::find(systemDisks.begin(), systemDisks.end(), d) != systemDisks.end();
            });
            if (shared) continue;
        }
        std::u16string root{char16_t(letter), u':', u'\\'};
        auto item = std::make_unique<t_itemDriver>(root, engineDevices);
        if (!removableOnly || item->eligible) driveList->addItem(std::move(item));
    }
    int keep = -1;
    for (int i = 0; !chosen.empty() && i < driveList->count(); ++i)
        if (static_cast<t_itemDriver*>(driveList->itemAt(i))->root == chosen) keep = i;
    driveList->setCurrentSelection(keep);
    updatePasswordControls();
    return success();
}

void t_wizardDevice_NewDevice::refreshShowingErrors(bool keepChoice) {
    t_errorChain chain;
    bool wasBusy = std::exchange(busy_, true);
    t_result r = refresh(chain, keepChoice);
    busy_ = wasBusy;
    if (failed(r)) showErrors(chain, window);
}

bool t_wizardDevice_NewDevice::askEngine(bool listAnyway) {
    bool wasBusy = std::exchange(busy_, true);
    bool moved = listAnyway ? engineDevices.learn(kernal) : engineDevices.catchUp(kernal);
    busy_ = wasBusy;
    return moved;
}

void t_wizardDevice_NewDevice::validate() {
    bool wasBusy = std::exchange(busy_, true);
    validateNow();
    busy_ = wasBusy;
}

// Reads only what the page holds: it runs after every key typed into the
// password rows.
void t_wizardDevice_NewDevice::validateNow() {
    bool same = passwordEdit->getText() == verifyEdit->getText();
    bool valid = same;
    status->setText(same ? u" " : u"提示：密码不一致");
    if (!usePassword->isChecked()) valid = true;
    auto* item = static_cast<t_itemDriver*>(driveList->selectedItem());
    if (driveList->count() == 0) {
        prompt->setText(u"请插入U盘或者移动磁盘。");
        valid = false;
    } else if (!item) {
        prompt->setText(u"请选择备份设备：");
        valid = false;
    } else if (item->initialised) {
        t_str line = u"设备";
        line += pm::client::host_text(item->root);
        line += u"已经使用";
        prompt->setText(line);
        valid = false;
    } else {
        t_str line = u"选定设备";
        line += item->displayText();
        prompt->setText(line);
    }
    setNextEnabled(valid);
    relayout();
}

// The prompt names the chosen drive by its host folder, which may be long:
// widening the column for it would squeeze the password rows until their
// texts are cut, so the prompt is cut instead.
void t_wizardDevice_NewDevice::relayout() {
    t_rect r = clientRect();
    int right = 0;
    for (size_t i = 2; i < lines.size(); ++i) right = std::max(right, lines[i]->preferredSize().cx);
    int spacer = lines.size() > 1 ? lines[1]->preferredSize().cx : 0;
    prompt->maxWidth = std::max(driveList->preferredSize().cx, sizeOf(r).cx - right - spacer - 4);
    layout(r);
    ui::invalidate(prompt->window);
}

void t_wizardDevice_NewDevice::onSize() {
    relayout();
}

t_size t_wizardDevice_NewDevice::t_prompt::preferredSize() {
    t_size s = t_static::preferredSize();
    if (maxWidth > 0) s.cx = std::min(s.cx, maxWidth);
    return s;
}

void t_wizardDevice_NewDevice::t_prompt::paint(ui::DrawContext& dc) {
    t_rect r = clientRect();
    inflate(r, -3, -2);
    drawText(r, dc, text_style::body, title,
             ui::dt::vcentre | ui::dt::single_line | ui::dt::end_ellipsis);
}

void t_wizardDevice_NewDevice::updatePasswordControls() {
    bool on = usePassword->isChecked();
    for (t_wndEx* w :
         std::initializer_list<t_wndEx*>{passwordLabel, verifyLabel, passwordEdit, verifyEdit}) {
        ui::enable_window(w->window, on);
        ui::invalidate(w->window);
    }
    validate();
}

t_result t_wizardDevice_NewDevice::createDevice(t_errorChain& chain) {
    auto* item = static_cast<t_itemDriver*>(driveList->selectedItem());
    if (!item) {
        // The drive set changed after the person chose (the watch cleared the
        // choice while another page was shown): making nothing and going on
        // as if a device had been made would leave the person without one.
        chain.addLine(u"没有选定备份设备");
        return failure();
    }
    t_str root = item->root;
    t_str password;
    if (usePassword->isChecked()) password = passwordEdit->getText();
    if (failed(kernal.createDevice(chain, root, password))) return failure();
    deviceRoot = root;
    return success();
}

void t_wizardDevice_NewDevice::onPageCreated() {
    onlyRemovable->setChecked(true);
    askEngine(true);
    refreshShowingErrors();
    ui::set_timer(window, watchTimer, 1000);
}

void t_wizardDevice_NewDevice::onPageShown() {
    askEngine();
    refreshShowingErrors();
    setNextEnabled(false);
}

// Drawing the rows reads what the items hold; here, once a second, is where
// the page learns what changed: the drive set from the drive table (no
// request), the engine's devices from its status (one request, and the list
// only when its device number moved). A drive that appears or goes rebuilds
// the list and clears the choice; a drive the engine takes up as a device
// (it scans for them every few seconds) is marked without clearing it.
void t_wizardDevice_NewDevice::onTimer(uintptr_t id) {
    // A rebuild inside a rebuild would free the items the outer one uses;
    // the next tick catches up.
    if (id != watchTimer || busy_) return;
    const bool drivesMoved = logicalDriveMask() != lastDriveMask;
    const bool devicesMoved = askEngine();
    if (drivesMoved)
        refreshShowingErrors();
    else if (devicesMoved)
        refreshShowingErrors(true);
}

bool t_wizardDevice_NewDevice::onCommand(int code, int id) {
    switch (id) {
        case listId:
            // A person's choice is checked against what the engine says now:
            // a drive that became a device is marked, the choice kept, and
            // the check below refuses it.
            if (askEngine()) refreshShowingErrors(true);
            validate();
            return true;
        case onlyRemovableId:
            askEngine();
            refreshShowingErrors();
            validate();
            return true;
        case usePasswordId:
            updatePasswordControls();
            return true;
        case passwordId:
        case verifyId:
            if (code == int(notification::changed)) validate();
            return false;
        default:
            return false;
    }
}
