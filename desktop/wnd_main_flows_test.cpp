// Whole flows through the main window against the real engine, with real
// input: the engine killed under the window, restoring a file and a folder
// through the restore window, names holding "\" and ":", and the device
// manager and About opened from the window and closed again.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "desktop/busy_runner.h"
#include "desktop/engine_link.h"
#include "desktop/wnd_about.h"
#include "desktop/wnd_checkout.h"
#include "desktop/wnd_device_man.h"
#include "desktop/wnd_main_test_support.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace mainwnd {
namespace {

bool contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

// The window's modal child of this type once it is shown, else null.
template <class T>
T* shownModal(t_wndMain& main) {
    auto* w = dynamic_cast<T*>(main.modalWindow);
    return w && ui::is_window(w->window) && ui::is_visible(w->window) ? w : nullptr;
}

// The engine dies under a shown window (with the busy runner the program
// uses, so a request waits on a thread of its own): the next request of a
// window action fails at once with "通讯错误", the window goes on answering
// the next action, and the status poll shows the tray's no-device picture.
TEST_F(MainWindow, TheEngineKilledUnderTheWindow) {
    pm::test::desktop::makeDevice('E', {{T1, {{"docs/a.txt", "one"}}}}, T3);
    const std::string data = world().root + "/资料";
    write(data + "/甲.txt", "甲");
    installBusyRunner();
    struct NoRunnerAfter {
        ~NoRunnerAfter() { setRequestRunner(nullptr); }
    } noRunnerAfter;
    open();
    ASSERT_EQ(rows(), Texts{u"自动备份列表"});
    main->lastStatusTick -= 2000;
    tick();
    EXPECT_EQ(main->tray->record().tip, u"沛洛备份：就绪");
    EXPECT_EQ(main->tray->record().icon, t_wndMain::iconIdle);

    const auto engines = pm::test::engine_pids(world().session);
    ASSERT_FALSE(engines.empty());
    for (pid_t pid : engines) {
        pm::test::kill_process(pid);
        if (::waitpid(pid, nullptr, 0) != pid)  // started by a start that handed over
            for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Ticks of the person's timer held during an exchange come in a burst
    // afterwards: one may still see a box the step before has answered.
    // Waiting until it is gone keeps such a tick from answering it again.
    auto boxGone = [] { return !uit::current_message_box(); };

    // "历史版本": the versions of the day are asked for.
    std::optional<uit::MessageBoxInfo> first, second;
    person->answersBox(ui::id::ok, &first);
    person->answers(boxGone);
    const t_rect r = main->versionChoice->options[1]->hitRect;
    uit::mouse(main->versionChoice->window, ui::msg::left_up,
               {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    settle();
    ASSERT_TRUE(first) << "no box for a request to a dead engine";
    EXPECT_EQ(first->caption, u"沛洛备份 - 错误");
    EXPECT_TRUE(contains(first->text, u"通讯错误")) << text(first->text);
    EXPECT_EQ(timeTexts(), Texts{});

    // The window still answers: adding a folder fails cleanly too.
    person->picks(data, true);
    person->answersBox(ui::id::ok, &second);
    person->answers(boxGone);
    click(main->addLink);
    settle();
    ASSERT_TRUE(second);
    EXPECT_TRUE(contains(second->text, u"添加自动备份失败")) << text(second->text);
    EXPECT_TRUE(ui::is_enabled(main->window));
    EXPECT_FALSE(uit::busy_cursor_shown());

    // The next poll: no device, in the tray and in the window.
    main->lastStatusTick -= 2000;
    tick();
    EXPECT_EQ(main->trayState, t_statusRecord::noDevice);
    EXPECT_EQ(main->tray->record().tip, u"沛洛备份：备份设备未连接");
    EXPECT_EQ(main->tray->record().icon, t_wndMain::iconNoDevice);
    EXPECT_EQ(main->deviceRoot, u"");
    EXPECT_EQ(rows(), Texts{});
    EXPECT_EQ(main->deviceField->getText(), u"请选择备份设备");
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

// "还原资料" on a file row opens the restore window; a folder typed there
// receives the file, a second time the same place is refused; a folder row
// restores the whole folder.
TEST_F(MainWindow, RestoringAFileAndAFolder) {
    pm::test::desktop::makeDevice('E',
                                  {{T1, {{"docs/a.txt", "one"}, {"docs/sub/b.txt", "bee"}}},
                                   {T2, {{"docs/a.txt", "two"}, {"docs/sub/b.txt", "bee"}}}},
                                  T3);
    const std::string target = world().root + "/恢复到";
    fs::create_directories(target);
    open();
    showDay(2020, 1, 1);
    chooseFrom(main->timeChoice, 0);  // the first version of the day
    tick();
    clickRow(u"docs", ui::msg::left_double);
    tick();
    ASSERT_EQ(rows(), (Texts{u"sub", u"a.txt"}));

    // The person types the folder into the restore window and clicks "确定"
    // (an act of their own, after this answer: the click brings up the box
    // answered next); a window the refusal leaves open is cancelled.
    auto restoresInto = [&](const std::string& folder, std::u16string* title,
                            std::optional<uit::MessageBoxInfo>* box) {
        person->answers([=, this] {
            auto* w = shownModal<t_wndCheckout>(*main);
            if (!w) return false;
            uit::pump(30);
            *title = ui::get_text(w->window);
            ui::set_text(w->targetBox->window, plat::widen(folder));
            uit::pump();
            t_control* ok = findControl(*w, u"确定");
            if (!ok) return false;
            person->then([ok] { uit::click_button(ok->window); });
            return true;
        });
        person->answersBox(ui::id::ok, box);
        person->answers([this] {
            if (auto* w = shownModal<t_wndCheckout>(*main))
                if (t_control* cancel = findControl(*w, u"取消")) uit::click_button(cancel->window);
            return true;
        });
    };
    struct Case {
        std::u16string row;
        bool byMenu;  // the row's menu, else the "还原资料" link
        std::u16string box;
        std::string file, content;
    } cases[] = {
        {u"a.txt", false, u"恢复成功", "a.txt", "one"},
        {u"a.txt", true, u"目标对象已经存在，请选择其他路径用于恢复", "a.txt", "one"},
        {u"sub", true, u"恢复成功", "sub/b.txt", "bee"},
    };
    for (const Case& c : cases) {
        std::u16string title;
        std::optional<uit::MessageBoxInfo> box;
        clickRow(c.row);
        if (c.byMenu) person->choosesFromMenu(t_wndMain::cmdRestore);
        restoresInto(target, &title, &box);
        if (c.byMenu)
            clickRow(c.row, ui::msg::right_up);
        else
            click(main->restoreLink);
        settle();
        EXPECT_EQ(title, u"恢复文档") << text(c.row);
        ASSERT_TRUE(box) << text(c.row);
        EXPECT_EQ(box->caption, u"提示");
        EXPECT_EQ(box->text, c.box);
        EXPECT_EQ(main->modalWindow, nullptr);
        std::ifstream in(target + "/" + c.file, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, c.content) << c.file;
    }
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

// Names may hold anything but "/": a "\" or a ":" is part of a name. Such
// files are listed with their names, their folder shows as the host path,
// they open in place and restore (into a folder whose name holds a ":"),
// and such a folder goes into automatic backup through the picker.
TEST_F(MainWindow, NamesHoldingBackslashesAndColons) {
    pm::test::desktop::makeDevice('E',
                                  {{T1,
                                    {{"C/home/ann/back\\slash.txt", "bs"},
                                     {"C/home/ann/log 10:30.txt", "log"},
                                     {"C/home/ann/dir:with:colons/inner.txt", "in"}}}},
                                  T3);
    const std::string target = world().root + "/恢复:到";
    const std::string data = world().root + "/资料 10:30\\备份";
    fs::create_directories(target);
    write(data + "/甲.txt", "甲");
    open();
    showDay(2020, 1, 1);
    for (const char16_t* folder : {u"/", u"home", u"ann"}) {
        clickRow(folder, ui::msg::left_double);
        tick();
    }
    EXPECT_EQ(main->folder, u"/C/home/ann");
    EXPECT_EQ(main->folderText->getText(), u"/home/ann");
    Texts names = rows();
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (Texts{u"back\\slash.txt", u"dir:with:colons", u"log 10:30.txt"}));

    // Opened in place: the copy of that very file.
    fs::remove(recorded);
    clickRow(u"log 10:30.txt", ui::msg::left_double);
    ASSERT_TRUE(uit::wait_for([&] { return fs::exists(recorded); }, 30000));
    std::ifstream opened(recorded);
    std::string path, mode, content;
    std::getline(opened, path);
    std::getline(opened, mode);
    std::getline(opened, content);
    EXPECT_TRUE(path.ends_with(".txt")) << path;
    EXPECT_EQ(content, "log");

    // Restored through the restore window, which names the file as the host
    // path it came from.
    bool named = false;
    std::optional<uit::MessageBoxInfo> box;
    person->answers([&] {
        auto* w = shownModal<t_wndCheckout>(*main);
        if (!w) return false;
        uit::pump(30);
        named = findControl(*w, u" /home/ann/back\\slash.txt") != nullptr;
        ui::set_text(w->targetBox->window, plat::widen(target));
        uit::pump();
        t_control* ok = findControl(*w, u"确定");
        if (!ok) return false;
        person->then([ok] { uit::click_button(ok->window); });
        return true;
    });
    person->answersBox(ui::id::ok, &box);
    clickRow(u"back\\slash.txt");
    click(main->restoreLink);
    settle();
    EXPECT_TRUE(named);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, u"恢复成功");
    EXPECT_EQ(pm::test::read_host(target + "/back\\slash.txt"), "bs");

    // Into the folder and up again.
    clickRow(u"dir:with:colons", ui::msg::left_double);
    tick();
    EXPECT_EQ(main->folderText->getText(), u"/home/ann/dir:with:colons");
    EXPECT_EQ(rows(), Texts{u"inner.txt"});
    click(main->upButton);
    tick();
    EXPECT_EQ(main->folder, u"/C/home/ann");

    // Taken into automatic backup as picked, and listed by its name.
    std::optional<uit::MessageBoxInfo> done;
    person->picks(data, true);
    person->answersBox(ui::id::ok, &done);
    click(main->addLink);
    settle();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text,
              u"设置自动备份成功\n\"" + plat::widen(data) + u"\"的所有变化将被自动备份");
    click(main->homeButton);
    tick();
    clickRow(u"自动备份列表", ui::msg::left_double);
    tick();
    EXPECT_EQ(rows(), Texts{u"资料 10:30\\备份"});
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

// "设备管理" shows the device manager listing the device; About opens from
// the logo and from the menu and "确定" closes it. Each time the main window
// is back and answers.
TEST_F(MainWindow, DeviceManagerAndAboutFromTheWindow) {
    pm::test::desktop::makeDevice('E', {{T1, {{"docs/a.txt", "one"}}}}, T3);
    open();

    std::u16string title;
    Texts listed;
    person->answers([&] {
        auto* m = shownModal<t_wndDeviceMan>(*main);
        if (!m) return false;
        uit::pump(30);
        title = ui::get_text(m->window);
        for (int i = 0; i < m->deviceList->count(); ++i)
            listed.push_back(uit::list_view_text(m->deviceList->window, i, 0));
        return uit::close_box(m->window);
    });
    menuCommand(t_wndMain::cmdDeviceMan);
    settle();
    EXPECT_EQ(title, u"沛洛备份 设备管理器");
    EXPECT_EQ(listed, Texts{u"e(" + host('E') + u")"});
    EXPECT_EQ(main->modalWindow, nullptr);
    EXPECT_TRUE(ui::is_enabled(main->window));
    tick();
    EXPECT_EQ(rows(), Texts{u"自动备份列表"});

    const std::function<void()> ways[] = {[&] { click(main->logo); },
                                          [&] { menuCommand(t_wndMain::cmdAbout); }};
    for (const auto& way : ways) {
        std::u16string aboutTitle;
        bool closed = false;
        person->answers([&] {
            auto* a = shownModal<t_wndAbout>(*main);
            if (!a) return false;
            uit::pump(30);
            aboutTitle = ui::get_text(a->window);
            t_control* ok = findControl(*a, u"确定");
            return ok && uit::click_button(ok->window);
        });
        person->answers([&] {
            closed = main->modalWindow == nullptr;
            return true;
        });
        way();
        settle();
        EXPECT_EQ(aboutTitle, u"关于 沛洛备份");
        EXPECT_TRUE(closed);
        EXPECT_TRUE(ui::is_enabled(main->window));
    }
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

}  // namespace
}  // namespace mainwnd
