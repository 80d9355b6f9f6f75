// The device wizard against the real engine, driven with real input: the
// drive list following the drive set, the filter, initialised drives, the
// password rows, the files page, finish, and the program's ends. Drives are
// the private world's folders E: to P: (a drive appears when its folder is
// made) and, where this machine can mount, real volumes under /media. The
// binary lives in a folder of its own where a stand-in for the desktop
// client records its start.
#include "wizard/wizard_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>

#include "desktop/engine_link.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"
#include "tests/support/desktop_world.h"
#include "tests/support/gui_person.h"
#include "tests/support/mount.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"
#include "toolkit/look_test_env.h"
#include "toolkit/reg.h"
#include "wizard/program.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;
namespace fs = std::filesystem;
using Item = t_wizardDevice_NewDevice::t_itemDriver;
using FileItem = t_wizardDevice_AddFiles::t_itemFile;

namespace {

// The world is entered before GLib reads (and keeps) the home and
// configuration folders, with desktop and documents folders of its own.
const std::string home = [] {
    pm::test::desktop::world("wizard");
    std::string h = std::getenv("HOME");
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    fs::create_directories(h + "/.config");
    fs::create_directories(h + "/桌面");
    fs::create_directories(h + "/文档");
    std::ofstream(h + "/.config/user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
    return h;
}();

std::string own_folder() {
    return fs::path(*plat::own_program_path()).parent_path();
}
// Where the stand-in client records that it was started.
std::string client_record() {
    return pm::test::desktop::world().root + "/client-started";
}

void set_setup_dir(const std::string& host) {
    t_errorChain chain;
    t_reg key(regRoot::localMachine);
    ASSERT_FALSE(failed(key.open(chain, u"Software\\Pellomar\\Divavizozi", true)));
    ASSERT_FALSE(failed(key.writeString(chain, *plat::host_to_native(host), u"SetupDir")));
}

std::string lines(const t_errorChain& chain) {
    return plat::narrow(chain.join());
}

// Runs the loop until the condition holds, at most about `seconds`.
bool pump_until(const std::function<bool()>& done, int seconds = 10) {
    for (int i = 0; i < seconds * 40 && !done(); ++i) uit::pump(25);
    return done();
}

using pm::test::gui::boxTexts;
using pm::test::gui::Person;

class WizardDevice : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The stand-in client lies beside the wizard, i.e. beside this test.
        std::string standIn = own_folder() + "/Pellomar",
                    part = standIn + "." + std::to_string(getpid());
        std::ofstream(part) << "#!/bin/sh\necho started >> \"$PELLOMAR_TEST_CLIENT_RECORD\"\n";
        fs::permissions(part,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        fs::rename(part, standIn);
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ASSERT_TRUE(LookEnvironment::started);
        // The engine is the one in bin.
        set_setup_dir(fs::path(own_folder()).parent_path());
        setenv("PELLOMAR_TEST_CLIENT_RECORD", client_record().c_str(), 1);
        uit::park_pointer();
        t_errorChain chain;
        ASSERT_FALSE(failed(kernal.init(chain))) << lines(chain);
    }
    void TearDown() override {
        if (w) ui::destroy_window(w->window);
        uit::pump(20);
    }

    void open(std::unique_ptr<t_wizardDevice> wizard = nullptr) {
        w = wizard ? std::move(wizard) : std::make_unique<t_wizardDevice>();
        t_errorChain chain;
        ASSERT_FALSE(
            failed(w->create(chain, nullptr, 0, ui::style::overlapped_window, 0, 496, 412)))
            << lines(chain);
        ui::show_window(w->window, true);
        ASSERT_TRUE(pump_until([&] { return w->titleRect.right > 0; })) << "never laid out";
    }
    void next() {
        ASSERT_TRUE(uit::click_button(w->nextButton->window));
        uit::pump(20);
    }
    // The wizard on the device page.
    void openDevicePage() {
        open();
        next();
        ASSERT_EQ(w->currentPage, 1);
    }
    t_wizardDevice_NewDevice& page() { return *w->devicePage; }

    // A person's click on a check box's text.
    void click(t_checkbox& box) {
        ui::Point p{box.hitRect.left + 20, (box.hitRect.top + box.hitRect.bottom) / 2};
        for (uint32_t m : {ui::msg::mouse_move, ui::msg::left_down, ui::msg::left_up})
            ASSERT_TRUE(uit::mouse(box.window, m, p));
        uit::pump(20);
    }
    // The row of the drive with this letter, or -1.
    int rowOf(char letter) {
        t_listbox& list = *page().driveList;
        for (int i = 0; i < list.count(); ++i)
            if (static_cast<Item*>(list.itemAt(i))->root[0] == letter) return i;
        return -1;
    }
    void choose(char letter) {
        int row = rowOf(letter);
        ASSERT_GE(row, 0) << letter << ": not listed";
        ASSERT_TRUE(uit::click_list_box_row(page().driveList->window, row));
        uit::pump(20);
    }
    bool nextEnabled() { return ui::is_enabled(w->nextButton->window); }
    std::u16string prompt() { return page().prompt->getText(); }
    std::u16string rowText(int row) { return ui::list_box_text(page().driveList->window, row); }
    // A mapped drive's folder, made now: the drive is plugged in.
    std::string plug(char letter) {
        std::string host = pm::test::desktop::world().drive(letter);
        fs::create_directories(host);
        return host;
    }

    // First made, last gone: the engine client and the wizard go before the
    // case's world and its engine.
    pm::test::desktop::CaseWorld caseWorld{"wizard"};
    t_kernal kernal;
    std::unique_ptr<t_wizardDevice> w;
};

TEST_F(WizardDevice, ADrivePluggedInIsListedWithinTheWatchAndClearsTheChoice) {
    plug('E');
    openDevicePage();
    EXPECT_FALSE(nextEnabled());
    EXPECT_EQ(prompt(), u"请选择备份设备：");
    choose('E');
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(prompt(), u"选定设备e (" + plat::widen(pm::test::desktop::world().drive('E')) + u")");

    std::string f = plug('F');
    ASSERT_TRUE(pump_until([&] { return rowOf('F') >= 0; })) << "F: never listed";
    EXPECT_EQ(page().driveList->currentSelection(), -1);
    EXPECT_FALSE(nextEnabled());
    EXPECT_EQ(prompt(), u"请选择备份设备：");

    // Unplugged again: gone the same way.
    choose('F');
    fs::remove_all(f);
    ASSERT_TRUE(pump_until([&] { return rowOf('F') < 0; })) << "F: never removed";
    EXPECT_FALSE(nextEnabled());
}

// With the filter on, every volume on the disk that holds "/" is left out
// (here "/" itself and a second mount of it under /media), while sticks stay;
// without it every drive from C: on is listed.
TEST_F(WizardDevice, TheFilterLeavesOutTheSystemDiskAndKeepsSticks) {
    if (plat::volume_disks('C').empty()) GTEST_SKIP() << "\"/\" lies on no block device here";
    std::string again = "/media/pellomar-wizard-system-" + std::to_string(getpid());
    fs::create_directories(again);
    if (std::system(("mount --bind / " + again + " 2>/dev/null").c_str()) != 0) {
        fs::remove(again);
        GTEST_SKIP() << "cannot mount here (needs root)";
    }
    struct Unmount {
        std::string at;
        ~Unmount() {
            std::system(("umount " + at).c_str());
            fs::remove(at);
        }
    } unmount{again};
    plug('E');
    openDevicePage();
    char letter = 0;
    for (const plat::Drive& d : plat::list_drives())
        if (d.root == again) letter = d.letter;
    EXPECT_GE(letter, 'D');
    EXPECT_EQ(rowOf('C'), -1);
    EXPECT_EQ(rowOf(letter), -1);
    EXPECT_GE(rowOf('E'), 0);

    click(*page().onlyRemovable);
    EXPECT_FALSE(page().onlyRemovable->isChecked());
    ASSERT_GE(rowOf('C'), 0);
    EXPECT_EQ(rowText(rowOf('C')), u"本地磁盘 (/)");
    EXPECT_GE(rowOf(letter), 0);
    EXPECT_GE(rowOf('E'), 0);
}

TEST_F(WizardDevice, AVolumeMountedUnderMediaIsListedAsItAppears) {
    pm::test::TempDir images;
    pm::test::MountedImage image("ext4", images.host(), 8);
    openDevicePage();
    std::string where = "/media/pellomar-wizard-" + std::to_string(getpid());
    if (!image.mount_at(where)) GTEST_SKIP() << image.skip_reason();
    std::u16string shown = u"pellomar-wizard-" + plat::widen(std::to_string(getpid())) + u" (" +
                           plat::widen(where) + u")";
    auto listed = [&] { return page().driveList->contains(shown); };
    ASSERT_TRUE(pump_until(listed)) << "the volume was never listed";
    image.unmount();
    EXPECT_TRUE(pump_until([&] { return !listed(); }));
}

TEST_F(WizardDevice, ADriveHoldingABackupDeviceIsMarkedAndCannotBeChosen) {
    pm::test::desktop::Device g = pm::test::desktop::makeDevice('G', {}, 1577872800);
    // The engine looks for new devices every 11 seconds.
    ASSERT_TRUE(pump_until([&] { return kernal.isDevicePresent(u"G:\\"); }, 30));
    openDevicePage();
    ASSERT_GE(rowOf('G'), 0);
    EXPECT_EQ(rowText(rowOf('G')), u"g (" + plat::widen(g.host) + u") <已初始化>");
    choose('G');
    EXPECT_EQ(prompt(), u"设备" + plat::widen(g.host) + u"已经使用");
    EXPECT_FALSE(nextEnabled());
}

TEST_F(WizardDevice, PasswordsMustMatchWhileTheBoxIsChecked) {
    plug('H');
    openDevicePage();
    choose('H');
    ASSERT_TRUE(nextEnabled());
    auto enabled = [&](const t_wnd& c) { return ui::is_enabled(c.window); };
    EXPECT_FALSE(enabled(*page().passwordEdit));
    EXPECT_FALSE(enabled(*page().verifyEdit));

    click(*page().usePassword);
    EXPECT_TRUE(enabled(*page().passwordEdit));
    EXPECT_TRUE(enabled(*page().verifyLabel));
    ui::set_text(page().passwordEdit->window, u"沛洛1");
    uit::pump(20);
    EXPECT_EQ(page().status->getText(), u"提示：密码不一致");
    EXPECT_FALSE(nextEnabled());
    ui::set_text(page().verifyEdit->window, u"沛洛1");
    uit::pump(20);
    EXPECT_EQ(page().status->getText(), u" ");
    EXPECT_TRUE(nextEnabled());
    ui::set_text(page().verifyEdit->window, u"沛洛2");
    uit::pump(20);
    EXPECT_FALSE(nextEnabled());

    // Unchecked, the texts no longer count.
    click(*page().usePassword);
    EXPECT_TRUE(nextEnabled());
    EXPECT_FALSE(enabled(*page().passwordEdit));
    EXPECT_FALSE(enabled(*page().verifyEdit));
}

TEST_F(WizardDevice, SpecialFoldersAreAddedOnceAndPickedItemsAsOftenAsPicked) {
    plug('I');
    openDevicePage();
    choose('I');
    next();
    ASSERT_EQ(w->currentPage, 2);
    EXPECT_EQ(w->nextButton->getText(), u"完成");
    t_wizardDevice_AddFiles& files = *w->filesPage;
    auto rows = [&] {
        std::vector<std::u16string> out;
        for (int i = 0; i < files.fileList->count(); ++i)
            out.push_back(ui::list_box_text(files.fileList->window, i));
        return out;
    };
    auto box = [&](int id) -> t_checkbox& {
        for (auto& line : files.lines)
            for (auto& item : line->items)
                if (item->control->id == id) return static_cast<t_checkbox&>(*item->control);
        throw std::logic_error("no such box");
    };
    const std::u16string desktop = plat::widen(home + "/桌面"),
                         documents = plat::widen(home + "/文档");
    click(box(t_wizardDevice_AddFiles::desktopId));
    click(box(t_wizardDevice_AddFiles::desktopId));
    EXPECT_EQ(rows(), std::vector<std::u16string>{desktop});
    click(box(t_wizardDevice_AddFiles::documentsId));
    EXPECT_EQ(rows().size(), 2u);

    // Picked twice, listed twice; a file shows its size.
    std::string file = home + "/文档/报告.txt";
    std::ofstream(file) << std::string(3000, 'x');
    Person person;
    person.start();
    t_buttonStd* add = nullptr;
    for (auto& item : files.lines[0]->items)
        if (item->control->id == t_wizardDevice_AddFiles::addId)
            add = static_cast<t_buttonStd*>(item->control.get());
    ASSERT_TRUE(add);
    for (int i = 0; i < 2; ++i) {
        person.picks(file, false);
        ASSERT_TRUE(uit::click_button(add->window));
        EXPECT_TRUE(person.done());
    }
    std::u16string picked = plat::widen(file) + u" (3 KB)";
    std::vector<std::u16string> now = rows();
    EXPECT_EQ(std::count(now.begin(), now.end(), picked), 2);
    EXPECT_EQ(now.size(), 4u);
}

TEST_F(WizardDevice, FinishMakesTheDeviceSubscribesAndStartsTheClient) {
    std::string stick = plug('J');
    openDevicePage();
    choose('J');
    click(*page().usePassword);
    ui::set_text(page().passwordEdit->window, u"口令");
    ui::set_text(page().verifyEdit->window, u"口令");
    uit::pump(20);
    ASSERT_TRUE(nextEnabled());
    next();
    t_wizardDevice_AddFiles& files = *w->filesPage;
    files.addSpecialFolder(ui::SpecialFolder::desktop);
    files.addSpecialFolder(ui::SpecialFolder::documents);
    // A folder picked whose name holds ":" and "\\", listed and taken as it is.
    const std::string odd = home + "/日志 10:30\\旧";
    fs::create_directories(odd);
    Person person;
    person.start();
    for (auto& item : files.lines[0]->items)
        if (item->control->id == t_wizardDevice_AddFiles::addId) {
            person.picks(odd, true);
            ASSERT_TRUE(uit::click_button(item->control->window));
            EXPECT_TRUE(person.done());
        }
    ASSERT_EQ(files.fileList->count(), 3);
    std::vector<std::u16string> shown;  // in the locale's order
    for (int i = 0; i < 3; ++i) shown.push_back(ui::list_box_text(files.fileList->window, i));
    EXPECT_NE(std::find(shown.begin(), shown.end(), plat::widen(odd)), shown.end());
    next();
    EXPECT_TRUE(person.boxes.empty()) << boxTexts(person.boxes);
    EXPECT_FALSE(ui::is_window(w->window));
    EXPECT_EQ(w->deviceRoot, u"J:\\");

    // The engine has the device, protected, and the two folders in backup.
    t_errorChain chain;
    std::vector<t_deviceRecord> devices;
    ASSERT_FALSE(failed(kernal.listDevices(chain, devices))) << lines(chain);
    auto j =
        std::find_if(devices.begin(), devices.end(), [](auto& d) { return d.path == u"J:\\"; });
    ASSERT_NE(j, devices.end());
    EXPECT_TRUE(j->hasPassword);
    std::vector<t_subscriptionRecord> subs;
    ASSERT_FALSE(failed(kernal.listSubscriptions(chain, u"J:\\", subs))) << lines(chain);
    std::vector<std::u16string> local;
    for (auto& s : subs) local.push_back(s.localPath);
    for (const std::string& folder : {home + "/桌面", home + "/文档", odd}) {
        const std::u16string expected = pm::test::engine_path(folder);
        EXPECT_NE(std::find(local.begin(), local.end(), expected), local.end()) << folder;
    }
    EXPECT_TRUE(fs::exists(stick + "/Pellomar.Backup"));
    EXPECT_TRUE(pump_until([] { return fs::exists(client_record()); }))
        << "the client never started";
}

TEST_F(WizardDevice, AFailureAtFinishIsShownOverTheWizardWhichClosesAnyway) {
    plug('K');
    openDevicePage();
    choose('K');
    next();
    w->filesPage->addSpecialFolder(ui::SpecialFolder::desktop);
    // Someone else makes the drive a device meanwhile.
    t_errorChain chain;
    ASSERT_FALSE(failed(kernal.createDevice(chain, u"K:\\", u""))) << lines(chain);
    Person person;
    person.start();
    next();
    ASSERT_FALSE(person.boxes.empty());
    EXPECT_EQ(person.boxes.back().caption, u"沛洛备份 - 错误");
    EXPECT_EQ(person.boxes.back().text, u"创建设备失败");
    EXPECT_FALSE(ui::is_window(w->window));
    uit::pump(200);
    EXPECT_FALSE(fs::exists(client_record()));
}

// The watch goes on behind the files page: a drive plugged in meanwhile
// leaves the choice alone, a chosen drive pulled out is reported at finish.
TEST_F(WizardDevice, TheChosenDriveHoldsBehindTheFilesPageUntilItIsGone) {
    for (bool pulled : {false, true}) {
        char chosen = pulled ? 'N' : 'L';
        std::string stick = plug(chosen);
        openDevicePage();
        choose(chosen);
        next();
        w->filesPage->addSpecialFolder(ui::SpecialFolder::desktop);
        char other = pulled ? 'O' : 'M';
        plug(other);
        if (pulled) fs::remove_all(stick);
        ASSERT_TRUE(pump_until([&] { return rowOf(other) >= 0; }));
        Person person;
        person.start();
        next();
        EXPECT_FALSE(ui::is_window(w->window));
        if (pulled) {
            ASSERT_FALSE(person.boxes.empty());
            EXPECT_EQ(person.boxes.back().text, u"没有选定备份设备");
        } else {
            EXPECT_TRUE(person.boxes.empty()) << boxTexts(person.boxes);
            EXPECT_EQ(w->deviceRoot, (std::u16string{char16_t(chosen), u':', u'\\'}));
            EXPECT_TRUE(fs::exists(stick + "/Pellomar.Backup"));
        }
    }
}

// Every exchange with the engine goes through the request runner: a case
// sets one to count or hold them, and the exchanges run in place after it.
struct RunnerForTheCase {
    explicit RunnerForTheCase(t_requestRunner runner) { setRequestRunner(std::move(runner)); }
    ~RunnerForTheCase() { setRequestRunner(nullptr); }
};

// The rows and the check of the choice read what the page learnt from the
// engine; only the watch and a person's acts ask it. With the watch stopped,
// the rows drawn over and over (their texts built each time, as a list that
// draws its own rows does) and the choice checked again reach the engine not
// once.
TEST_F(WizardDevice, DrawingTheDriveRowsAsksTheEngineNothing) {
    plug('E');
    std::string f = plug('F');
    t_errorChain chain;
    ASSERT_FALSE(failed(kernal.createDevice(chain, u"F:\\", u""))) << lines(chain);
    ASSERT_TRUE(pump_until([&] { return kernal.isDevicePresent(u"F:\\"); }));
    openDevicePage();
    ASSERT_GE(rowOf('F'), 0);
    EXPECT_EQ(rowText(rowOf('F')), u"f (" + plat::widen(f) + u") <已初始化>");
    choose('E');
    ASSERT_TRUE(nextEnabled());

    int requests = 0;
    RunnerForTheCase counting([&](const std::function<void()>& exchange) {
        ++requests;
        exchange();
    });
    ui::kill_timer(page().window, t_wizardDevice_NewDevice::watchTimer);
    pm::test::TempDir shots;
    for (int i = 0; i < 20; ++i) {
        for (int row = 0; row < page().driveList->count(); ++row)
            page().driveList->itemAt(row)->displayText();
        page().validate();
        for (ui::Window drawn : {w->window, page().window, page().driveList->window})
            ui::invalidate(drawn);
        uit::pump(10);
        ASSERT_TRUE(uit::screenshot(w->window, shots.host() + "/device-page.png"));
    }
    EXPECT_EQ(requests, 0) << "drawing or checking asked the engine";
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(rowText(rowOf('F')), u"f (" + plat::widen(f) + u") <已初始化>");
}

// The watch follows the drive set and the engine's devices with nobody
// acting: a drive plugged in while the page shows is listed within a few
// ticks; made a device meanwhile (by another program), it is marked once the
// engine takes it up, the choice kept and refused.
TEST_F(WizardDevice, TheWatchMarksADriveTheEngineTakesUpAndKeepsTheChoice) {
    openDevicePage();
    std::string e = plug('E');
    ASSERT_TRUE(pump_until([&] { return rowOf('E') >= 0; })) << "E: never listed";
    choose('E');
    ASSERT_TRUE(nextEnabled());
    t_errorChain chain;
    ASSERT_FALSE(failed(kernal.createDevice(chain, u"E:\\", u""))) << lines(chain);
    const std::u16string marked = u"e (" + plat::widen(e) + u") <已初始化>";
    ASSERT_TRUE(pump_until([&] { return rowOf('E') >= 0 && rowText(rowOf('E')) == marked; }))
        << "E: never marked";
    EXPECT_EQ(page().driveList->currentSelection(), rowOf('E'));
    EXPECT_EQ(prompt(), u"设备" + plat::widen(e) + u"已经使用");
    EXPECT_FALSE(nextEnabled());
}

// Finish waits for the engine to take the new device up while the window
// goes on painting and answering: the engine's answers are held back until
// the test's own timer has ticked and the wizard has drawn during the wait,
// and the wizard ends once the engine, answering again, lists the device.
TEST_F(WizardDevice, FinishWaitsPaintingUntilTheEngineHasTheDevice) {
    struct Painted : t_wizardDevice {
        void paint(ui::DrawContext& dc) override {
            ++paints;
            t_wizardDevice::paint(dc);
        }
        int paints = 0;
    };
    auto made = std::make_unique<Painted>();
    Painted& wizard = *made;
    plug('E');
    open(std::move(made));
    next();
    choose('E');
    next();
    ASSERT_EQ(w->currentPage, 2);

    // Disabled while it waits: a second Finish would make the device twice.
    auto waiting = [&] { return ui::is_window(w->window) && !ui::is_enabled(w->window); };
    bool holding = true;
    RunnerForTheCase held([&](const std::function<void()>& exchange) {
        if (holding && waiting()) return;  // no answer yet
        exchange();
    });
    int ticks = 0, paintsBefore = -1;
    Person person;
    person.then([&] {
        if (!waiting()) return false;
        if (paintsBefore < 0) paintsBefore = wizard.paints;
        ++ticks;
        ui::invalidate(w->window);
        if (ticks >= 5 && wizard.paints > paintsBefore) holding = false;
        return !holding;
    });
    person.start();
    next();
    EXPECT_FALSE(ui::is_window(w->window));
    EXPECT_GE(ticks, 5);
    EXPECT_GT(wizard.paints, paintsBefore) << "the wizard never drew while it waited";
    EXPECT_FALSE(holding) << "the wizard ended before the engine answered";
    EXPECT_EQ(w->deviceRoot, u"E:\\");
    EXPECT_TRUE(kernal.isDevicePresent(u"E:\\")) << "the wizard ended before the engine had it";
    EXPECT_TRUE(pump_until([] { return fs::exists(client_record()); }))
        << "the client never started";
}

// The program as a whole: Cancel and the close box end it with 0 and start
// nothing; without an engine it says so and ends with 42.
TEST_F(WizardDevice, TheProgramEndsWithZeroWhenClosedAndStartsNothing) {
    for (bool cancel : {true, false}) {
        Person person;
        t_wizardDevice* shown = nullptr;
        person.then([&] {
            if (!shown) return false;
            t_wizardDevice* wizard = std::exchange(shown, nullptr);
            if (cancel)
                uit::click_button(wizard->cancelButton->window);
            else
                uit::close_box(wizard->window);
            return true;
        });
        person.start();
        EXPECT_EQ(runMountwise([&](t_wizardDevice& wizard) { shown = &wizard; }), 0) << cancel;
    }
    uit::pump(200);
    EXPECT_FALSE(fs::exists(client_record()));
}

TEST_F(WizardDevice, WithoutAnEngineTheProgramShowsWhyAndEndsWith42) {
    pm::test::TempDir empty;
    set_setup_dir(empty.host());
    Person person;
    person.start();
    int code = runMountwise();
    set_setup_dir(fs::path(own_folder()).parent_path());
    EXPECT_EQ(code, 42);
    ASSERT_FALSE(person.boxes.empty());
    EXPECT_EQ(person.boxes.back().text, u"通讯模块初始化失败\n创建窗口失败");  // one line each
}

TEST_F(WizardDevice, WithoutADisplayTheProgramEndsWith36) {
    std::string mountwise = fs::path(own_folder()).parent_path() / "Mountwise";
    pm::test::Run run =
        pm::test::run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", mountwise});
    EXPECT_EQ(run.exit_code, 36) << run.err;
    EXPECT_NE(run.err.find("InitCommonControlsEx 失败"), std::string::npos) << run.err;
}

// The three pages as a person sees them, with a stick and folders at fixed
// places so that the pictures do not depend on the test's folders.
TEST_F(WizardDevice, ThePagesMatchTheirKeptPictures) {
    if (plat::volume_disks('C').empty())
        GTEST_SKIP() << "\"/\" lies on no block device here: C: would be listed";
    const std::string fixed = "/tmp/pellomar-shots";
    fs::create_directories(fixed + "/KINGSTON");
    fs::create_directories(fixed + "/home/桌面");
    fs::create_directories(fixed + "/home/文档");
    const std::string drives = std::getenv("PELLOMAR_DRIVES"),
                      dirs = home + "/.config/user-dirs.dirs";
    struct Restore {
        std::string drives, dirs, fixed;
        ~Restore() {
            setenv("PELLOMAR_DRIVES", drives.c_str(), 1);
            std::ofstream(dirs)
                << "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";
            std::error_code ec;
            fs::remove_all(fixed, ec);
        }
    } restore{drives, dirs, fixed};
    setenv("PELLOMAR_DRIVES", ("Q=" + fixed + "/KINGSTON").c_str(), 1);
    std::ofstream(dirs) << "XDG_DESKTOP_DIR=\"" << fixed << "/home/桌面\"\nXDG_DOCUMENTS_DIR=\""
                        << fixed << "/home/文档\"\n";
    auto same = [&](const char* name) {
        std::string detail;
        EXPECT_TRUE(uit::matches_kept_screenshot(w->window, name, &detail))
            << name << ": " << detail;
    };

    open();
    same("wizard-welcome");
    next();
    // Volumes that other tests mount meanwhile would be listed too.
    if (!pump_until([&] { return page().driveList->count() == 1; }, 30))
        GTEST_SKIP() << "volumes besides the stick stayed mounted: " << plat::narrow(rowText(0));
    choose('Q');
    click(*page().usePassword);
    ui::set_text(page().passwordEdit->window, u"1234");
    ui::set_text(page().verifyEdit->window, u"1234");
    uit::pump(50);
    same("wizard-device");
    next();
    w->filesPage->addSpecialFolder(ui::SpecialFolder::desktop);
    w->filesPage->addSpecialFolder(ui::SpecialFolder::documents);
    uit::pump(50);
    same("wizard-files");
}

}  // namespace
