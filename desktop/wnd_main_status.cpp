// The main window's tray icon, status poll and periodic work: timer 1 runs
// every 100 ms, asks the engine for its status once a second, watches the
// device being shown and refreshes the list while the window is visible, and
// animates the tray picture. The status is the only request made at every
// second: it carries the engine's device change number and its pass count,
// and the device list and the file list are asked for only when one of them
// moved or a person asked, so an idle client costs the engine one small
// request a second.
#include <algorithm>

#include "desktop/wnd_main.h"
#include "platform/clock.h"

namespace ui = plat::ui;

t_result t_wndMain::startStatus(t_errorChain& chain) {
    progressBar->setVisible(false);
    progressText->setVisible(false);
    tray = std::make_unique<t_trayArea>(trayMessage);
    static constexpr struct {
        t_trayIcon::t_icon icon;
        const char16_t* file;
    } pictures[] = {{iconIdle, u"tray-idle.png"}, {iconNoDevice, u"tray-nodevice.png"},
                    {138, u"tray-busy-1.png"},    {139, u"tray-busy-2.png"},
                    {140, u"tray-busy-3.png"},    {141, u"tray-busy-4.png"}};
    for (const auto& p : pictures)
        if (failed(tray->setPicture(chain, p.icon, p.file))) return failure();
    tray->add(iconNoDevice, window);
    lastStatusTick = plat::tick_count();
    ui::set_timer(window, statusTimer, 100);
    selectionChanged();
    return success();
}

void t_wndMain::stopStatus() {
    ui::kill_timer(window, statusTimer);
    if (tray) tray->remove();
}

void t_wndMain::onTimer(uintptr_t id) {
    if (id != statusTimer) return;
    const uint32_t now = plat::tick_count();
    const bool visible = ui::is_visible(window);
    // Shown again: what changed while it was hidden is looked at now.
    if (visible && !wasVisible) deviceCheckDue = true;
    wasVisible = visible;
    statusStep(now);
    if (visible) deviceStep(now);
    trayStep(now);
}

void t_wndMain::statusStep(uint32_t now) {
    if (now - lastStatusTick <= 1000) return;
    t_statusRecord status;
    (void)kernal.getStatus(status);  // always succeeds: an unreachable engine shows as no device
    lastStatusTick = now;
    noteChanges(status);
    showStatus(status);
}

void t_wndMain::noteChanges(const t_statusRecord& status) {
    // An engine that does not give the number has its device list asked
    // for at every poll, as it cannot say when it changed.
    if (status.devices < 0 || status.devices != devicesSeen) deviceCheckDue = true;
    // A device's lock state may be what changed: the list looks again
    // (without asking a password that was declined).
    if (status.devices >= 0 && status.devices != devicesSeen && devicesSeen != noNumber &&
        refreshState == shown)
        refreshState = refreshRequested;
    devicesSeen = status.devices;
    // A finished pass may have stored a newer version of what is shown.
    if (status.pass >= 0 && status.pass != passSeen && passSeen != noNumber &&
        refreshState == shown)
        refreshState = refreshRequested;
    passSeen = status.pass;
}

void t_wndMain::showStatus(const t_statusRecord& status) {
    trayState = status.state;
    t_str notice;
    if (status.skipped > 0) notice.format(u"有 %I64i 个文件未能备份", status.skipped);
    if (!status.summary.empty()) {
        t_str tip = status.summary;
        if (!notice.empty()) tip += u"\n" + notice;
        tray->setTip(tip);
    }
    if (!status.bubble.empty()) tray->showBalloon(status.bubble, u"沛洛备份", 1);
    if (status.skipped != skippedShown) {
        // Once per change: the same number at every poll is no news.
        skippedShown = status.skipped;
        if (!notice.empty()) {
            tray->showBalloon(notice, u"沛洛备份", 1);
            skippedLink->setText(notice);
        }
        skippedLink->setVisible(!notice.empty());
        relayout();
    }
    const bool busy = status.progress < 1000;
    const bool wasShown = progressBar->visible;
    if (busy) {
        progressBar->setPosition(status.progress);
        progressText->setText(status.progressMessage);
        if (!status.processing.empty()) itemField->setText(status.processing);
    }
    if (busy != wasShown) {
        progressBar->setVisible(busy);
        progressText->setVisible(busy);
    }
    // Texts change their width: the toolbar and the status row follow.
    if (busy || busy != wasShown) relayout();
}

void t_wndMain::deviceStep(uint32_t now) {
    if (deviceCheckDue) {
        deviceCheckDue = false;
        if (!checkDevice()) return;
    }
    if (deviceRoot.empty()) return;
    // Without a pass count from the engine the list is looked at again
    // every five seconds (cheap when nothing changed: the view key).
    if (passSeen < 0 && refreshState == shown && now - lastRefreshTick > 5000)
        refreshState = refreshRequested;
    if (refreshState != refreshRequested) return;
    refreshState = refreshing;
    t_errorChain chain;
    if (failed(refresh(chain))) showErrors(chain, window);
    refreshState = shown;
    lastRefreshTick = plat::tick_count();
}

bool t_wndMain::checkDevice() {
    t_errorChain ignored;
    std::vector<t_deviceRecord> devices;
    if (failed(kernal.listDevices(ignored, devices))) devices.clear();
    auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    if (!deviceRoot.empty() &&
        std::any_of(devices.begin(), devices.end(), [&](const t_deviceRecord& d) {
            return upper(d.path[0]) == upper(deviceRoot[0]);
        })) {
        showDevices(devices);
        return true;
    }
    // Gone: nothing of it stays on show, and another device present takes
    // its place.
    const bool hadRoot = !deviceRoot.empty();
    deviceRoot.clear();
    deviceChoice->select(-1);
    if (fileList->count() > 0) {
        fileList->clear();
        selectionChanged();
    }
    if (hadRoot) {
        deviceField->setText(u"请选择备份设备");
        deviceKindField->setText(u"");
        relayout();
    }
    showDevices(devices);
    return false;
}

void t_wndMain::trayStep(uint32_t now) {
    tray->setIcon(trayIconFor(trayState, now));
}

t_trayIcon::t_icon t_wndMain::trayIconFor(int state, uint32_t now) {
    switch (state) {
        case t_statusRecord::idle:
            return iconIdle;
        case t_statusRecord::backingUp:
            return iconFrames[now % 1000 / 200];
        default:
            return iconNoDevice;
    }
}

intptr_t t_wndMain::defaultProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (message == trayMessage) {
        if (uint32_t(lparam) == ui::msg::left_down) {
            ui::show_window(window, true);
            ui::set_foreground(window);
        } else if (uint32_t(lparam) == ui::msg::right_down) {
            ui::Menu menu;
            ui::MenuItem exit;
            exit.text = u"停止沛洛备份";
            exit.id = cmdExit;
            menu.items.push_back(exit);
            ui::popup_menu(window, menu, tray->clickPoint(), ui::align_right | ui::align_bottom);
        }
        return 0;
    }
    // The panel came back: the icon is shown anew, as without a device
    // until the next tick says otherwise.
    if (message == t_trayArea::taskbarCreated && tray) tray->add(iconNoDevice, window);
    return t_frame::defaultProc(message, wparam, lparam);
}
