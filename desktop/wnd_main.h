// t_wndMain: the desktop client's one top-level window. For the backup
// device chosen in a drop-down it shows one version of the backup (the
// newest, or one picked by day and time) as a file list browsed like a
// folder tree; from it files are opened or restored, paths taken into
// automatic backup or out of it, versions deleted, devices created and
// managed. It owns the tray icon and the progress display, driven by its
// 100 ms timer (wnd_main_status.cpp). Closing it only hides it.
//
// Every engine call goes through `kernal`; every failed operation ends in
// showErrors with the window as owner. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "desktop/kernal.h"
#include "toolkit/daytime.h"
#include "toolkit/dropdown.h"
#include "toolkit/frame.h"
#include "toolkit/link.h"
#include "toolkit/listview.h"
#include "toolkit/option.h"
#include "toolkit/progress.h"
#include "toolkit/static.h"
#include "toolkit/tray_area.h"

class t_listItemFile;
class t_wndPassword;

class t_wndMain final : public t_frame {
  public:
    // The commands of the menus, links, buttons and controls.
    enum : int {
        cmdNewDevice = 0,
        cmdDeviceMan = 2,
        cmdDevice = 3,
        cmdHome = 4,
        cmdUp = 5,
        cmdRefresh = 6,
        cmdAddAutoBackup = 7,
        cmdOpen = 8,
        cmdRestore = 9,
        cmdStopBackup = 10,
        cmdDeleteVersion = 11,
        cmdVersionChoice = 14,
        cmdDay = 15,
        cmdTime = 16,
        cmdList = 17,
        cmdListStyle = 18,
        cmdExit = 19,
        cmdAbout = 20,
        cmdHomePage = 21,
        cmdManual = 22,
        cmdVersionInfo = 23,
        cmdCheckUpdate = 24,
        cmdSkipped = 25,  // the files the last backup passes left out
    };
    // The tray's callback message and the status timer.
    static constexpr uint32_t trayMessage = 0x8064;
    static constexpr uintptr_t statusTimer = 1;
    // The tray's pictures, by the numbers the window knows them by.
    static constexpr t_trayIcon::t_icon iconIdle = 108, iconNoDevice = 109;
    static constexpr t_trayIcon::t_icon iconFrames[5] = {108, 138, 139, 140, 141};

    t_wndMain();
    ~t_wndMain();

    // Creates the window hidden ("沛洛备份 v1.0", the menu bar, the default
    // size and place), which starts the engine and connects to it. On
    // failure the chain ends with "框架创建失败".
    t_result createMain(t_errorChain& chain);

    t_result onCreate(t_errorChain& chain) override;
    bool onClose() override;  // hides; the process lives on in the tray
    void onDestroy() override;
    bool onCommand(int code, int id) override;
    bool onNotify(intptr_t* result, const plat::ui::NotifyHeader* header,
                  uintptr_t wparam) override;
    void onTimer(uintptr_t id) override;
    intptr_t defaultProc(uint32_t message, uintptr_t wparam, intptr_t lparam) override;

    // ---- state, read by the window's parts and its tests
    t_str deviceRoot;        // "E:\"; empty when none
    t_str folder = u"\\";    // "\", "\自动备份列表", "C:", "/C/docs"
    int64_t viewedTime = 0;  // the time whose version the list shows
    std::array<uint8_t, 24> viewKey{};
    enum { refreshing = 0, shown = 1, refreshRequested = 2 };
    int refreshState = refreshRequested;
    uint32_t lastRefreshTick = 0;
    // The person cancelled the password prompt for this root: the periodic
    // refresh does not ask again until they ask for the list themselves
    // (refresh, another folder, version or device).
    t_str promptDeclined;
    // The password prompt while it is shown, else null.
    t_wndPassword* passwordPrompt = nullptr;
    // The window this one runs modally while it is shown (the restore
    // window, the device manager, About), else null: what a person looks at.
    t_top* modalWindow = nullptr;
    t_kernal kernal;

    // Tray and status (wnd_main_status.cpp).
    int trayState = 0;  // t_statusRecord's state
    // The number of left-out files the status row and the tip show; its
    // balloon came when it last changed.
    int64_t skippedShown = 0;
    uint32_t lastStatusTick = 0;
    std::unique_ptr<t_trayArea> tray;
    // The status's device change number and pass count at the last poll
    // (noNumber before the first); the device list is asked for at the next
    // visible tick when deviceCheckDue is set (the number moved, the window
    // was shown again, a person asked).
    static constexpr int64_t noNumber = -2;
    int64_t devicesSeen = noNumber;
    int64_t passSeen = noNumber;
    bool deviceCheckDue = true;
    bool wasVisible = false;

    // ---- the controls, owned by the layouts below (null before creation)
    t_listviewStd* fileList = nullptr;
    t_control* homeButton = nullptr;
    t_control* upButton = nullptr;
    t_control* refreshButton = nullptr;
    t_control* logo = nullptr;
    t_dropdown* listStyle = nullptr;
    t_progress* progressBar = nullptr;
    t_static* progressText = nullptr;
    t_static* folderText = nullptr;
    t_dropdown* deviceChoice = nullptr;
    t_static* itemField = nullptr;
    t_static* sizeField = nullptr;
    t_static* timeField = nullptr;
    t_static* deviceField = nullptr;
    t_static* deviceKindField = nullptr;
    t_link* openLink = nullptr;
    t_link* restoreLink = nullptr;
    t_option* versionChoice = nullptr;
    t_daytime* dayPicker = nullptr;
    t_dropdown* timeChoice = nullptr;
    t_link* deleteVersionLink = nullptr;
    t_link* addLink = nullptr;
    t_link* stopLink = nullptr;
    t_link* skippedLink = nullptr;  // "有 N 个文件未能备份" in the status row

    // ---- operations shared by the window's parts
    // The time of the chosen version: the current time for "最新版本", the
    // selected time item's date for "历史版本"; false when none is selected.
    bool chosenVersionTime(int64_t& time);
    // The list refresh run from the timer; a failure is the caller's to show.
    t_result refresh(t_errorChain& chain);
    // The device list refresh.
    t_result refreshDevices(t_errorChain& chain);
    // A device list into the drop-down (an empty one leaves it as it is);
    // the first device becomes the one shown when none is.
    void showDevices(const std::vector<t_deviceRecord>& devices);
    // A command that changes what should be shown: 1 becomes 2. The person
    // asked, so a password prompt they cancelled may come again.
    // The device shown is looked for again too: a person's act is one of
    // the times the device list is asked for.
    void requestRefresh() {
        promptDeclined.clear();
        deviceCheckDue = true;
        if (refreshState == shown) refreshState = refreshRequested;
    }
    // Re-lays the frame out and repaints.
    void relayout();
    // The status row for the selected row (or none), and the links that
    // depend on it.
    void selectionChanged();
    // The versions of the picked day into the time drop-down.
    t_result loadDayTimes(t_errorChain& chain);
    // Whether the device can be read, asking for its password while not.
    bool promptPassword(const t_str& root);

    // wnd_main_status.cpp: the tray icon and its pictures, the progress
    // display hidden, timer 1 started (the last step of creation); and the
    // tray icon removed (destruction).
    t_result startStatus(t_errorChain& chain);
    void stopStatus();
    // The timer's three steps at the tick count now: the status poll (once
    // a second), the device check and list refresh (only while the window
    // is shown), the tray picture.
    void statusStep(uint32_t now);
    void deviceStep(uint32_t now);
    void trayStep(uint32_t now);
    // What a status record changes of the device check and the list refresh.
    void noteChanges(const t_statusRecord& status);
    // Whether the device shown is still listed by the engine; when not, it
    // is taken off the window and another one present is chosen.
    bool checkDevice();
    // What a status record shows: tray state, tip, balloon, progress.
    void showStatus(const t_statusRecord& status);
    // The tray picture for a state at a tick count.
    static t_trayIcon::t_icon trayIconFor(int state, uint32_t now);

  private:
    t_listItemFile* selectedRow();
    void contextMenu();
    void openSelected();
    void restoreSelected();
    void deleteChosenVersion();
    void stopSelected();
    void addAutoBackup();
    // The window listing what the last backup passes left out.
    void showSkipped();

    struct t_layouts;
    std::unique_ptr<t_layouts> layouts_;
};
