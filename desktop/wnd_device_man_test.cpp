// The device manager and the password dialog on the real window system
// against the real engine, with folder-backed devices (and, where the
// machine can mount one, a real volume filled to the last block).
#include "desktop/wnd_device_man.h"

#include <unistd.h>

#include <filesystem>

#include "desktop/dialog_test_support.h"
#include "desktop/engine_link.h"
#include "desktop/list_item_device.h"
#include "desktop/wnd_device_create_password.h"
#include "platform/process.h"
#include "tests/support/full_volume.h"
#include "tests/support/test_env.h"

namespace dialogs_test {
namespace {

namespace fs = std::filesystem;
using Boxes = std::vector<std::pair<std::u16string, std::u16string>>;

class Devices : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        if (IsSkipped()) return;
        setRequestRunner([this](const std::function<void()>& exchange) {
            ++exchanges;
            exchange();
        });
    }
    void TearDown() override {
        setRequestRunner(nullptr);
        DialogTest::TearDown();
    }

    // A device of this host on the drive, opened by the engine; the one
    // there already when the tests run in one process.
    pm::test::desktop::Device device(char letter) {
        pm::test::desktop::Device d{{static_cast<char16_t>(letter), u':', u'\\'},
                                    world().drive(letter)};
        if (!fs::exists(d.host)) d = pm::test::desktop::makeDevice(letter, {}, T3);
        open(d.root);
        return d;
    }
    void open(const std::u16string& root) {
        t_errorChain chain;
        std::vector<t_versionRecord> versions;
        EXPECT_FALSE(failed(kernal.listVersions(chain, root, 0, 0, versions))) << lines(chain);
    }
    t_deviceRecord record(const std::u16string& root) {
        t_errorChain chain;
        std::vector<t_deviceRecord> devices;
        EXPECT_FALSE(failed(kernal.listDevices(chain, devices))) << lines(chain);
        for (const t_deviceRecord& d : devices)
            if (d.path == root) return d;
        ADD_FAILURE() << plat::narrow(root) << " is not listed";
        return {};
    }
    // The row showing the device, or -1.
    static int rowOf(t_wndDeviceMan& m, const std::u16string& shown) {
        for (int row = 0; row < m.deviceList->count(); ++row)
            if (uit::list_view_text(m.deviceList->window, row, 0) == shown) return row;
        return -1;
    }
    static std::vector<std::u16string> rowTexts(t_wndDeviceMan& m, int row) {
        std::vector<std::u16string> out;
        for (int c = 0; c < 4; ++c)
            out.push_back(uit::list_view_text(m.deviceList->window, row, c));
        return out;
    }
    void run(t_wndDeviceMan& m, const std::function<void(t_wndDeviceMan&)>& steps) {
        person->then([&] {
            uit::pump(30);
            steps(m);
        });
        person->then([&] {
            if (ui::is_window(m.window)) uit::close_box(m.window);
        });
        person->start();
        EXPECT_EQ(m.runModal(person.get(), 0, 0x80CC0000, 0, 600, 450, 0), 0);
        EXPECT_TRUE(person->stop());
    }
    int runPassword(t_wndDeviceCreatePassword& d,
                    const std::function<void(t_wndDeviceCreatePassword&)>& steps) {
        person->then([&] {
            uit::pump(30);
            steps(d);
        });
        person->then([&] {
            if (ui::is_window(d.window)) uit::close_box(d.window);
        });
        person->start();
        int result = d.doModal(person.get(), ui::style::overlapped_window, 213, 152);
        EXPECT_TRUE(person->stop());
        return result;
    }
    // "确定" in the password dialog; true when it closed.
    static bool confirm(t_wndDeviceCreatePassword& d) {
        EXPECT_TRUE(uit::click_button(windowOf(findControl(d, u"确定"))));
        return !ui::is_window(d.window);
    }
    // Whether the device's password is this one: changing it to itself
    // needs it as the old one.
    bool passwordIs(const std::u16string& root, const std::u16string& password) {
        t_errorChain chain;
        return !failed(kernal.changePassword(chain, root, password, password));
    }

    int exchanges = 0;
};

// The rows: name and host folder, "本地" for this host's devices, "是" for a
// password, the free space ("磁盘满" when none is left); the commands that
// need a row are off until one is selected, and the context menu opens only
// on one.
TEST_F(Devices, RowsColumnsAndTheSelection) {
    auto m = device('M');
    pm::test::desktop::FullVolume full('P');
    if (full.skipReason.empty()) open(u"P:\\");
    const std::u16string mShown = u"m(" + plat::widen(m.host) + u")";
    const std::u16string pShown = u"p(" + plat::widen(world().drive('P')) + u")";
    t_wndDeviceMan dm(kernal);
    std::vector<uit::ListColumn> columns;
    std::vector<std::u16string> mRow, pRow;
    std::vector<bool> enabledBefore, enabledAfter;
    bool noBoxFromDisabled = false;
    run(dm, [&](t_wndDeviceMan& w) {
        EXPECT_EQ(ui::get_text(w.window), u"沛洛备份 设备管理器");
        columns = uit::list_view_columns(w.deviceList->window);
        int row = rowOf(w, mShown);
        ASSERT_GE(row, 0);
        mRow = rowTexts(w, row);
        if (full.skipReason.empty() && rowOf(w, pShown) >= 0) pRow = rowTexts(w, rowOf(w, pShown));
        enabledBefore = {ui::is_enabled(w.deleteLink->window),
                         ui::is_enabled(w.passwordLink->window)};
        // Off: a click on it does nothing; a right click beside the rows
        // opens no menu (one opened anyway is closed by "删除设备", which
        // then finds no row and says so).
        person->menuEscape = 3;
        clickControl(w.deleteLink);
        uit::click_list_row(w.deviceList->window, -1, ui::msg::right_up);
        noBoxFromDisabled = person->boxes.empty() && person->menus.empty();

        uit::click_list_row(w.deviceList->window, row, ui::msg::left_up);
        enabledAfter = {ui::is_enabled(w.deleteLink->window),
                        ui::is_enabled(w.passwordLink->window)};
        uit::park_pointer();
        std::string detail;
        EXPECT_TRUE(uit::matches_kept_screenshot(w.window, "device-manager", &detail)) << detail;
    });
    EXPECT_EQ(columns, (std::vector<uit::ListColumn>{{u"设备名称", 150, ui::list_align::left},
                                                     {u"类型", 50, ui::list_align::centre},
                                                     {u"密码保护", 70, ui::list_align::centre},
                                                     {u"可用空间", 100, ui::list_align::right}}));
    ASSERT_EQ(mRow.size(), 4u);
    EXPECT_EQ(mRow[1], u"本地");
    EXPECT_EQ(mRow[2], u"");
    t_deviceRecord mRecord = record(m.root);
    EXPECT_EQ(mRow[3], t_str().appendSizeText(int64_t(mRecord.totalBytes - mRecord.usedBytes)));
    EXPECT_NE(mRow[3], u"磁盘满");
    EXPECT_EQ(enabledBefore, (std::vector<bool>{false, false}));
    EXPECT_TRUE(noBoxFromDisabled);
    EXPECT_EQ(enabledAfter, (std::vector<bool>{true, true}));
    if (!full.skipReason.empty()) GTEST_SKIP() << "no full volume: " << full.skipReason;
    EXPECT_EQ(pRow, (std::vector<std::u16string>{pShown, u"本地", u"", u"磁盘满"}));
}

// A record says what a row shows; one without the volume's size shows no
// free space rather than a full disk.
TEST(DeviceRow, ColumnTexts) {
    struct Case {
        uint64_t used, total;
        bool password, local;
        std::vector<std::u16string> texts;
    } cases[] = {
        {1024, 4096, false, true, {u"盘(/media/ann/盘)", u"本地", u"", u"3 KB"}},
        {4096, 4096, true, false, {u"盘(/media/ann/盘)", u"", u"是", u"磁盘满"}},
        {0, 0, true, true, {u"盘(/media/ann/盘)", u"本地", u"是", u""}},
    };
    for (const Case& c : cases) {
        t_deviceRecord r;
        r.path = u"E:\\";
        r.name = u"盘";
        r.mountPoint = u"/media/ann/盘";
        r.usedBytes = c.used;
        r.totalBytes = c.total;
        r.hasPassword = c.password;
        r.local = c.local;
        t_listItemDevice row(r);
        std::vector<std::u16string> texts;
        for (int col = 0; col < 4; ++col) texts.push_back(row.columnText(col));
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(row.columnText(4), u"");
    }
    t_deviceRecord unmounted;
    unmounted.path = u"E:\\";
    unmounted.name = u"盘";
    EXPECT_EQ(t_listItemDevice(unmounted).displayText(), u"盘(E:\\)");
}

// Erasing asks first: No sends nothing; Yes has the engine erase the device
// (its repository goes), and the list stays as it was until refreshed. The
// context menu offers the same commands.
TEST_F(Devices, ErasingAsksAndNoSendsNothing) {
    auto m = device('N');
    const std::u16string shown = u"n(" + plat::widen(m.host) + u")";
    const std::u16string question =
        u"确定要彻底清除" + shown + u"上的备份数据么？\n\n警告：删除后数据将无法恢复";
    t_wndDeviceMan dm(kernal);
    int sentOnNo = -1, rowsBefore = -1, rowsAfter = -1;
    person->choosesFromMenu(3);
    person->answersBox(ui::id::no);
    person->answersBox(ui::id::yes);
    run(dm, [&](t_wndDeviceMan& w) {
        int row = rowOf(w, shown);
        ASSERT_GE(row, 0);
        rowsBefore = w.deviceList->count();
        exchanges = 0;
        uit::click_list_row(w.deviceList->window, row, ui::msg::right_up);
        uit::pump(100);  // the menu's choice arrives after the menu has closed
        sentOnNo = exchanges;
        EXPECT_TRUE(clickControl(w.deleteLink));
        rowsAfter = w.deviceList->count();
    });
    EXPECT_EQ(person->menus,
              (std::vector<std::vector<std::u16string>>{{u"删除设备", u"设置密码"}}));
    ASSERT_EQ(person->boxes.size(), 2u);
    for (const auto& box : person->boxes) {
        EXPECT_EQ(box.caption, u"提示");
        EXPECT_EQ(box.text, question);
        EXPECT_EQ(box.buttons, (std::vector<std::u16string>{u"是", u"否"}));
    }
    EXPECT_EQ(sentOnNo, 0);
    EXPECT_EQ(rowsAfter, rowsBefore);
    // The engine erases it at once in a pass of its own.
    const std::string repo = m.host + "/Pellomar.Backup";
    for (int i = 0; i < 300 && fs::exists(repo); ++i) uit::pump(100);
    EXPECT_FALSE(fs::exists(repo));
}

// "创建设备" starts the device wizard beside the client, and says so when
// it cannot. "设置密码" opens the password dialog for the selected device
// and lists the devices again once it has closed.
TEST_F(Devices, TheWizardAndThePasswordDialogFromTheManager) {
    auto n = device('O');
    const std::u16string shown = u"o(" + plat::widen(n.host) + u")";
    const std::string standIn = "Mountwise-stand-in-" + std::to_string(::getpid());
    const std::string beside = fs::path(*plat::own_program_path()).parent_path().string();
    pm::test::TempDir work;
    const std::string started = work.host() + "/started";
    pm::test::write_host(beside + "/" + standIn, "#!/bin/sh\necho started > '" + started + "'\n");
    fs::permissions(beside + "/" + standIn, fs::perms::owner_all);

    t_wndDeviceMan dm(kernal);
    bool dialogShown = false;
    int refreshed = -1;
    std::vector<uit::MessageBoxInfo> fromWizard;
    person->answersWindow(u"设置密码", [&](t_window w) {
        dialogShown = true;
        exchanges = 0;
        uit::close_box(w);
    });
    run(dm, [&](t_wndDeviceMan& w) {
        t_control* create = findControl(w, u"创建设备");
        w.wizardProgram = plat::widen(standIn);
        EXPECT_TRUE(clickControl(create));
        for (int i = 0; i < 300 && !fs::exists(started); ++i) uit::pump(20);
        w.wizardProgram = u"Mountwise-that-is-not-there";
        EXPECT_TRUE(clickControl(create));
        fromWizard = person->boxes;

        uit::click_list_row(w.deviceList->window, rowOf(w, shown), ui::msg::left_up);
        EXPECT_TRUE(clickControl(w.passwordLink));
        refreshed = exchanges;
        EXPECT_GE(rowOf(w, shown), 0);
    });
    fs::remove(beside + "/" + standIn);
    EXPECT_TRUE(fs::exists(started));
    ASSERT_EQ(fromWizard.size(), 1u);
    EXPECT_EQ(fromWizard[0].caption, u"沛洛备份 - 错误");
    EXPECT_TRUE(fromWizard[0].text.ends_with(u"\n创建设备失败"))
        << plat::narrow(fromWizard[0].text);
    EXPECT_TRUE(dialogShown);
    EXPECT_EQ(refreshed, 1);  // the device list, asked again
}

// Setting, changing and clearing a password: two different new passwords
// never reach the engine, the question asked says which of the three it is,
// Cancel there keeps the dialog, a wrong old password is the engine's
// failure, and "取消" sends nothing.
TEST_F(Devices, SettingChangingAndClearingAPassword) {
    auto n = device('O');
    const std::u16string shown = u"o(" + plat::widen(n.host) + u")";
    const std::u16string setting =
        u"请保管好您所设置的密码！\n如果遗忘，可能造成备份设备中的数据无法得以恢复。"
        u"\n如果泄露，可能导致未被授权的他人通过备份设备取得您的数据。\n\n确定要为设备" +
        shown + u"设置密码么？";
    const std::u16string clearing = u"您确定要清除设备" + shown +
                                    u"的密码么？\n\n密码清除后，其他人将可以自由访问设备上的数据。";
    const std::pair<std::u16string, std::u16string> done = {u"操作完成",
                                                            u"设备" + shown + u"密码设置成功"};

    {  // "取消", for a device named as a person sees it (the same picture
       // everywhere).
        t_itemDevice_base shownDevice;
        shownDevice.pathText = n.root;
        shownDevice.nameText = u"备份盘";
        shownDevice.mountPoint = u"/media/ann/备份盘";
        t_wndDeviceCreatePassword d(kernal, shownDevice);
        int sent = -1;
        EXPECT_EQ(
            runPassword(
                d,
                [&](t_wndDeviceCreatePassword& w) {
                    EXPECT_EQ(ui::get_text(w.window), u"设置密码");
                    EXPECT_NE(findControl(w, u"为设备 备份盘(/media/ann/备份盘) 设置密码。"),
                              nullptr);
                    typeInto(w.oldBox, u"x");
                    typeInto(w.newBox, u"xy");
                    typeInto(w.repeatBox, u"xy");
                    std::string detail;
                    EXPECT_TRUE(uit::matches_kept_screenshot(w.window, "set-password", &detail))
                        << detail;
                    exchanges = 0;
                    uit::click_button(windowOf(findControl(w, u"取消")));
                    sent = exchanges;
                }),
            2);
        EXPECT_EQ(sent, 0);
        EXPECT_TRUE(person->boxes.empty());
    }
    {  // Set: no old password asked for.
        t_wndDeviceCreatePassword d(kernal, t_itemDevice_base(record(n.root)));
        EXPECT_EQ(d.oldBox, nullptr);
        EXPECT_NE(findControl(d, u"该设备目前没有设置密码保护。"), nullptr);
        EXPECT_NE(findControl(d, u"为设备 " + shown + u" 设置密码。"), nullptr);
        std::vector<int> sent;
        bool closed = false;
        for (int answer : {ui::id::ok, ui::id::cancel, ui::id::ok, ui::id::ok})
            person->answersBox(answer);
        runPassword(d, [&](t_wndDeviceCreatePassword& w) {
            typeInto(w.newBox, u"秘密 1");
            typeInto(w.repeatBox, u"秘密 2");
            exchanges = 0;
            EXPECT_FALSE(confirm(w));
            typeInto(w.repeatBox, u"秘密 1");
            EXPECT_FALSE(confirm(w));
            sent.push_back(exchanges);
            closed = confirm(w);
            sent.push_back(exchanges);
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(sent, (std::vector<int>{0, 1}));
        EXPECT_EQ(person->seen(), (Boxes{{u"提示", u"两次输入的新密码不匹配！"},
                                         {u"确认", setting},
                                         {u"确认", setting},
                                         done}));
        EXPECT_EQ(person->boxes[1].buttons, (std::vector<std::u16string>{u"确定", u"取消"}));
        EXPECT_TRUE(record(n.root).hasPassword);
        EXPECT_TRUE(passwordIs(n.root, u"秘密 1"));
    }
    {  // Change: the old one asked for; a wrong one fails in the engine.
        person->boxes.clear();
        t_wndDeviceCreatePassword d(kernal, t_itemDevice_base(record(n.root)));
        bool closed = false;
        for (int i = 0; i < 4; ++i) person->answersBox(ui::id::ok);
        runPassword(d, [&](t_wndDeviceCreatePassword& w) {
            ASSERT_NE(w.oldBox, nullptr);
            typeInto(w.oldBox, u"错");
            typeInto(w.newBox, u"新");
            typeInto(w.repeatBox, u"新");
            EXPECT_FALSE(confirm(w));
            typeInto(w.oldBox, u"秘密 1");
            closed = confirm(w);
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(person->seen(), (Boxes{{u"确认", setting},
                                         {u"沛洛备份 - 错误", u"修改密码失败"},
                                         {u"确认", setting},
                                         done}));
        EXPECT_TRUE(passwordIs(n.root, u"新"));
    }
    {  // Clear: both new boxes empty.
        person->boxes.clear();
        t_wndDeviceCreatePassword d(kernal, t_itemDevice_base(record(n.root)));
        bool closed = false;
        person->answersBox(ui::id::ok);
        person->answersBox(ui::id::ok);
        runPassword(d, [&](t_wndDeviceCreatePassword& w) {
            typeInto(w.oldBox, u"新");
            closed = confirm(w);
        });
        EXPECT_TRUE(closed);
        EXPECT_EQ(person->seen(), (Boxes{{u"确认", clearing}, done}));
        EXPECT_FALSE(record(n.root).hasPassword);
        t_errorChain chain;
        bool unlocked = false;
        EXPECT_FALSE(failed(kernal.unlock(chain, n.root, u"", false))) << lines(chain);
        EXPECT_FALSE(failed(kernal.queryUnlocked(chain, n.root, unlocked))) << lines(chain);
        EXPECT_TRUE(unlocked);
    }
}

}  // namespace
}  // namespace dialogs_test
