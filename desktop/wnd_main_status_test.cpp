// The main window's tray icon and status display on a desktop of our own (a
// panel and a notification service on a private session bus), against the
// real engine: the status poll, the pictures and their animation, the tip,
// balloons shown once, the progress display, the tray's clicks and menu, a
// panel that restarts, devices unplugged and plugged in under the window, and
// the files a backup pass left out.
#include <sys/stat.h>

#include <optional>
#include <thread>

#include "desktop/busy_runner.h"
#include "desktop/engine_link.h"
#include "desktop/wnd_main_test_support.h"
#include "desktop/wnd_skipped.h"
#include "platform/clock.h"

namespace mainwnd {
namespace {

using Notices = std::vector<std::string>;

// The engine's own notices stay off (it was started with them off); the
// window's balloons are what is looked at.
class TrayAndStatus : public MainWindow {
  protected:
    void SetUp() override {
        MainWindow::SetUp();
        if (IsSkipped()) return;
        host = uit::TrayHost::start();
        server = uit::NotificationServer::start();
        ASSERT_TRUE(host && server);
    }
    void openWithTray(bool ownTimer) {
        open(ownTimer);
        unsetenv("PELLOMAR_NO_NOTIFY");
        ASSERT_TRUE(uit::wait_for([&] { return host->registrations().size() == 1; }));
        item = host->registrations()[0];
    }
    Notices notices() {
        Notices out;
        for (const auto& n : server->notices()) out.push_back(n.title + "|" + n.text);
        return out;
    }
    // The picture the panel shows.
    std::vector<uint8_t> shownPicture() {
        auto p = host->pixmaps(item);
        return p && !p->empty() ? p->front().argb : std::vector<uint8_t>{};
    }
    // A backup pass now: the engine scans the drives first.
    static void backupNow() { ASSERT_TRUE(engineRequest(pm::client::request::backup_now())); }

    std::unique_ptr<uit::TrayHost> host;
    std::unique_ptr<uit::NotificationServer> server;
    std::string item;
};

// The timer polls the engine once a second: the tip says it is ready, the
// picture is the idle one, and the notice of a backup pass that stored a
// file pops up once.
TEST_F(TrayAndStatus, TheTimerShowsTheEnginesStatus) {
    pm::test::desktop::makeDevice('E', {}, T3);
    const std::string data = world().root + "/资料";
    write(data + "/甲.txt", "甲");
    openWithTray(true);
    ASSERT_TRUE(uit::wait_for([&] { return host->tooltip(item) == "沛洛备份：就绪"; }));
    ASSERT_TRUE(uit::wait_for([&] { return main->tray->record().icon == t_wndMain::iconIdle; }));

    t_errorChain chain;
    ASSERT_FALSE(failed(main->kernal.addAutoBackup(chain, u"E:\\", plat::widen(data))));
    backupNow();
    ASSERT_TRUE(uit::wait_for([&] { return !notices().empty(); }, 30000));
    const uint32_t seen = main->lastStatusTick;
    ASSERT_TRUE(uit::wait_for([&] { return main->lastStatusTick - seen >= 2000; }));
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_TRUE(notices()[0].starts_with("沛洛备份|已更新1个新文件\n共")) << notices()[0];
    EXPECT_FALSE(ui::is_visible(main->progressBar->window));
    EXPECT_EQ(server->notices()[0].icon, "dialog-information");
}

// What a status record shows, step by step with the timer stopped.
TEST_F(TrayAndStatus, PicturesTipBalloonAndProgress) {
    pm::test::desktop::makeDevice('E', {}, T3);
    openWithTray(false);
    const std::u16string line = u"正在备份：/home/ann/a.txt ... -";
    t_statusRecord busy;
    busy.state = t_statusRecord::backingUp;
    busy.summary = u"沛洛备份：正在执行备份...";
    busy.progress = 425;
    busy.progressMessage = u"正在备份(完成42.5%)";
    busy.processing = line;

    // Three seconds of backing up: the five frames, each for 200 ms, three
    // times over; the panel is told of each change once.
    const int tips = host->signals(item, "NewToolTip");
    main->showStatus(busy);
    const int before = host->signals(item, "NewIcon");
    t_trayIcon::t_icon last = main->tray->record().icon;
    int changes = 0;
    const uint32_t start = 5000;  // a tick count at the start of a second
    std::vector<t_trayIcon::t_icon> frames;
    for (uint32_t t = start; t < start + 3000; t += 100) {
        main->trayStep(t);
        frames.push_back(main->tray->record().icon);
        changes += frames.back() != last;
        last = frames.back();
    }
    std::vector<t_trayIcon::t_icon> cycle;
    for (t_trayIcon::t_icon f : t_wndMain::iconFrames) cycle.insert(cycle.end(), {f, f});
    std::vector<t_trayIcon::t_icon> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), cycle.begin(), cycle.end());
    EXPECT_EQ(frames, expected);
    ASSERT_TRUE(uit::wait_for([&] { return host->signals(item, "NewIcon") == before + changes; }));
    EXPECT_GE(changes, 14);

    // The same tip twice is sent once; a balloon shows once.
    t_statusRecord news = busy;
    news.bubble = u"已更新2个新文件\n共3.25M字节。";
    main->showStatus(news);
    main->showStatus(busy);
    ASSERT_TRUE(uit::wait_for([&] { return host->signals(item, "NewToolTip") == tips + 1; }));
    EXPECT_EQ(host->tooltip(item), "沛洛备份：正在执行备份...");
    ASSERT_TRUE(uit::wait_for([&] { return notices().size() == 1; }));
    uit::pump(200);
    EXPECT_EQ(host->signals(item, "NewToolTip"), tips + 1);
    EXPECT_EQ(notices(), Notices{"沛洛备份|已更新2个新文件\n共3.25M字节。"});

    // The progress display: shown while a pass runs, the processing line in
    // the status row until something else is shown there.
    t_statusRecord quiet = busy;
    quiet.processing.clear();
    t_statusRecord done;
    done.state = t_statusRecord::idle;
    done.summary = u"沛洛备份：就绪";
    done.progress = 1000;
    t_statusRecord unreachable;  // what a poll without an engine gives
    unreachable.summary = u"沛洛备份：备份设备未连接";
    struct Case {
        const t_statusRecord* status;
        bool shown;
        int position;
        std::u16string message, item;
        t_trayIcon::t_icon picture;  // at a tick count in a second's first fifth
    } cases[] = {
        {&busy, true, 425, u"正在备份(完成42.5%)", line, 108},
        {&quiet, true, 425, u"正在备份(完成42.5%)", line, 108},
        {&done, false, 425, u"正在备份(完成42.5%)", line, 108},
        {&unreachable, true, 0, u"", line, 109},
    };
    for (const Case& c : cases) {
        main->showStatus(*c.status);
        main->trayStep(start);
        uit::pump();
        EXPECT_EQ(ui::is_visible(main->progressBar->window), c.shown) << text(c.status->summary);
        EXPECT_EQ(ui::is_visible(main->progressText->window), c.shown);
        EXPECT_EQ(main->progressBar->position, c.position);
        EXPECT_EQ(main->progressText->getText(), c.message);
        EXPECT_EQ(main->itemField->getText(), c.item);
        EXPECT_EQ(main->tray->record().icon, c.picture);
        EXPECT_EQ(host->tooltip(item).value_or(""), text(c.status->summary));
    }
    EXPECT_EQ(t_wndMain::trayIconFor(t_statusRecord::idle, 4321), t_wndMain::iconIdle);
    EXPECT_EQ(notices().size(), 1u);
}

// A left click shows the window, the close box hides it again, the right
// click's menu ends the program after asking; a panel that comes back gets
// the icon again, with the no-device picture.
TEST_F(TrayAndStatus, ClicksMenuAndAPanelThatRestarts) {
    pm::test::desktop::makeDevice('E', {}, T3);
    openWithTray(false);
    auto show = [&](int state) {
        t_statusRecord status;
        status.state = state;
        status.progress = 1000;
        main->showStatus(status);
        main->trayStep(0);
    };
    show(t_statusRecord::noDevice);
    ASSERT_EQ(main->tray->record().icon, t_wndMain::iconNoDevice);
    ASSERT_TRUE(uit::wait_for([&] { return !shownPicture().empty(); }));
    const std::vector<uint8_t> noDevice = shownPicture();
    show(t_statusRecord::idle);
    ASSERT_TRUE(uit::wait_for([&] { return shownPicture() != noDevice; }));

    ASSERT_TRUE(uit::close_box(main->window));
    uit::pump(50);
    EXPECT_FALSE(ui::is_visible(main->window));
    EXPECT_TRUE(ui::is_window(main->window));
    ASSERT_TRUE(host->call(item, "Activate", 10, 10));
    ASSERT_TRUE(uit::wait_for([&] { return ui::is_visible(main->window); }));

    host->stop();
    ASSERT_TRUE(host->restart());
    ASSERT_TRUE(uit::wait_for([&] { return host->registrations().size() == 2; }));
    ASSERT_TRUE(uit::wait_for([&] { return shownPicture() == noDevice; }));
    EXPECT_EQ(host->registrations()[1], item);

    // The menu asks; cancelled, nothing happens.
    Texts menu;
    std::optional<uit::MessageBoxInfo> ask;
    person->choosesFromMenu(t_wndMain::cmdExit, &menu);
    person->answersBox(ui::id::cancel, &ask);
    ASSERT_TRUE(host->call(item, "ContextMenu", 900, 1000));
    settle();
    EXPECT_EQ(menu, Texts{u"停止沛洛备份"});
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->caption, u"沛洛备份");
    EXPECT_EQ(ask->text, u"真的停止备份么？");
    EXPECT_EQ(ask->buttons, (Texts{u"确定", u"取消"}));
    EXPECT_TRUE(ui::is_window(main->window));
    // Confirmed (the same command as "退出(&X)"), the window ends, which
    // takes the icon away and ends the program's loop with 0.
    person->answersBox(ui::id::ok);
    ui::post_message(main->window, ui::msg::command, t_wndMain::cmdExit, 0);
    EXPECT_EQ(ui::run_loop(), 0);
    EXPECT_FALSE(ui::is_window(main->window));
    ASSERT_TRUE(uit::wait_for([&] { return !host->text_property(item, "Title"); }));
}

// Shown and idle, the window asks the engine for its status and nothing
// else, one request a poll, every one on the runner's same worker thread;
// a device plugged in moves the status's device number, and the next poll
// lists the devices again without anyone opening the drop-down.
TEST_F(TrayAndStatus, AnIdleWindowAsksOnlyForTheStatus) {
    pm::test::desktop::makeDevice('E', {}, T3);
    std::vector<std::thread::id> threads;
    setRequestRunner([&, runner = busyRunner()](const std::function<void()>& exchange) {
        runner([&] {
            threads.push_back(std::this_thread::get_id());
            exchange();
        });
    });
    struct NoRunnerAfter {
        ~NoRunnerAfter() { setRequestRunner(nullptr); }
    } noRunnerAfter;
    open();
    auto poll = [&] {
        main->lastStatusTick -= 2000;
        tick();
    };
    // The requests of one poll and the ticks up to the next; nothing when
    // one of the engine's own backup passes ended meanwhile (the list then
    // looks again, rightly).
    auto quietPoll = [&]() -> std::optional<size_t> {
        const int64_t pass = main->passSeen;
        const size_t before = threads.size();
        poll();
        for (int j = 0; j < 9; ++j) tick();  // the ticks in between ask nothing
        if (main->passSeen != pass) return std::nullopt;
        return threads.size() - before;
    };
    auto quietPolls = [&](int wanted) {
        int quiet = 0;
        for (int i = 0; i < 2 * wanted && quiet < wanted; ++i)
            if (auto asked = quietPoll()) {
                EXPECT_EQ(*asked, 1u) << "one status request a poll, nothing more";
                ++quiet;
            }
        EXPECT_EQ(quiet, wanted);
    };
    poll();  // the first poll learns the engine's numbers
    ASSERT_EQ(rows(), Texts{u"自动备份列表"});
    quietPolls(5);
    EXPECT_EQ(main->deviceChoice->itemCount(), 1);

    pm::test::desktop::makeDevice('F', {}, T3);
    backupNow();
    t_kernal kernal;
    ASSERT_TRUE(uit::wait_for([&] { return kernal.isDevicePresent(u"F:\\"); }, 30000));
    poll();
    EXPECT_EQ(main->deviceChoice->itemCount(), 2) << "the moved number lists the devices";
    quietPolls(2);

    ASSERT_FALSE(threads.empty());
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads.front()),
              std::ptrdiff_t(threads.size()))
        << "every request on the one worker";
    EXPECT_TRUE(person->unexpected.empty());
}

// Unplugged while hidden, the device stays listed; shown, the next tick
// empties the list and takes the other device. Unplugged while shown, the
// next status poll does. With none left the list stays empty and the
// drop-down keeps its entries, until a device is plugged in.
TEST_F(TrayAndStatus, DevicesUnpluggedAndPluggedIn) {
    pm::test::desktop::makeDevice('E', {}, T3);
    pm::test::desktop::makeDevice('F', {}, T3);
    openWithTray(false);
    t_kernal kernal;
    const std::u16string first = main->deviceRoot;
    ASSERT_TRUE(first == u"E:\\" || first == u"F:\\");
    const char firstLetter = char(first[0]), otherLetter = firstLetter == 'E' ? 'F' : 'E';
    const std::u16string other{char16_t(otherLetter), u':', u'\\'};
    ASSERT_EQ(rows(), Texts{u"自动备份列表"});
    auto unplug = [&](char letter) {
        fs::rename(world().drive(letter), world().root + "/away-" + letter);
        backupNow();
        const std::u16string root{char16_t(letter), u':', u'\\'};
        ASSERT_TRUE(uit::wait_for([&] { return !kernal.isDevicePresent(root); }, 30000));
    };

    uit::close_box(main->window);
    unplug(firstLetter);
    tick();
    EXPECT_EQ(rows(), Texts{u"自动备份列表"}) << "hidden: nothing is checked";
    EXPECT_EQ(main->deviceRoot, first);

    ui::show_window(main->window, true);
    uit::pump(50);
    tick();
    EXPECT_EQ(rows(), Texts{}) << "within one tick";
    EXPECT_EQ(main->deviceRoot, other);
    EXPECT_EQ(main->folder, u"\\");
    EXPECT_EQ(main->deviceField->getText(), MainWindow::host(otherLetter));
    tick();
    EXPECT_EQ(rows(), Texts{u"自动备份列表"});
    EXPECT_EQ(main->deviceChoice->itemCount(), 1);

    // Shown all along: the next status poll says the devices changed.
    unplug(otherLetter);
    main->lastStatusTick -= 2000;
    tick();
    EXPECT_EQ(rows(), Texts{});
    EXPECT_EQ(main->deviceRoot, u"");
    EXPECT_EQ(main->deviceField->getText(), u"请选择备份设备");
    EXPECT_EQ(main->deviceChoice->itemCount(), 1);
    tick();
    EXPECT_EQ(rows(), Texts{});

    pm::test::desktop::makeDevice('G', {}, T3);
    backupNow();
    ASSERT_TRUE(uit::wait_for([&] { return kernal.isDevicePresent(u"G:\\"); }, 30000));
    main->lastStatusTick -= 2000;
    tick();
    EXPECT_EQ(main->deviceRoot, u"G:\\");
    tick();
    EXPECT_EQ(rows(), Texts{u"自动备份列表"});
    EXPECT_TRUE(person->unexpected.empty());
}

// A pass that leaves a symbolic link and a pipe out: the tip and the status
// row say how many, a balloon says it once, and the notice in the status row
// (and the "备份" menu) opens the list of them, by host path and reason.
TEST_F(TrayAndStatus, FilesLeftOutAreNoticedAndListed) {
    pm::test::desktop::makeDevice('E', {}, T3);
    const std::string data = world().root + "/资料";
    write(data + "/甲.txt", "甲");
    fs::create_symlink("甲.txt", data + "/链接");
    ASSERT_EQ(::mkfifo((data + "/管道").c_str(), 0600), 0);
    openWithTray(true);
    EXPECT_FALSE(ui::is_visible(main->skippedLink->window));
    t_errorChain chain;
    ASSERT_FALSE(failed(main->kernal.addAutoBackup(chain, u"E:\\", plat::widen(data))));
    backupNow();
    ASSERT_TRUE(uit::wait_for([&] { return main->skippedShown == 2; }, 30000));
    const std::string notice = "有 2 个文件未能备份";
    ASSERT_TRUE(uit::wait_for([&] {
        auto tip = host->tooltip(item);
        return tip && tip->ends_with("\n" + notice);
    }));
    EXPECT_TRUE(ui::is_visible(main->skippedLink->window));
    EXPECT_EQ(main->skippedLink->getText(), plat::widen(notice));

    // The list, opened from the notice, then from the menu.
    using Rows = std::vector<Texts>;
    auto listed = [&](Rows& rows, std::u16string& more, bool picture) {
        person->answers([&, picture] {
            auto* w = dynamic_cast<t_wndSkipped*>(main->modalWindow);
            if (!w || !ui::is_visible(w->window)) return false;
            uit::pump(50);
            for (int i = 0; i < w->fileList->count(); ++i)
                rows.push_back({uit::list_view_text(w->fileList->window, i, 0),
                                uit::list_view_text(w->fileList->window, i, 1)});
            more = w->moreLine->visible ? w->moreLine->getText() : u"";
            if (picture) {
                std::string detail;
                EXPECT_TRUE(uit::matches_kept_screenshot(w->window, "skipped-files", &detail))
                    << detail;
            }
            uit::close_box(w->window);
            return true;
        });
    };
    const Rows expected{{plat::widen(data + "/管道"), u"特殊文件（管道）"},
                        {plat::widen(data + "/链接"), u"符号链接"}};
    Rows fromNotice, fromMenu;
    std::u16string more = u"?";
    listed(fromNotice, more, true);
    click(main->skippedLink);
    settle();
    EXPECT_EQ(fromNotice, expected);
    EXPECT_EQ(more, u"");
    EXPECT_EQ(main->modalWindow, nullptr);
    listed(fromMenu, more, false);
    menuCommand(t_wndMain::cmdSkipped);
    settle();
    EXPECT_EQ(fromMenu, expected);

    // One balloon for the number, however many polls since.
    const uint32_t seen = main->lastStatusTick;
    ASSERT_TRUE(uit::wait_for([&] { return main->lastStatusTick - seen >= 2000; }));
    const Notices shown = notices();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "沛洛备份|" + notice), 1)
        << ::testing::PrintToString(shown);
    EXPECT_TRUE(person->unexpected.empty());
}

// More left out than the engine lists: the list holds the first 10,000 and
// a line says how many more there are.
TEST_F(TrayAndStatus, TheListSaysHowManyMoreThereAre) {
    pm::test::desktop::makeDevice('E', {}, T3);
    const std::string data = world().root + "/链接们";
    fs::create_directories(data);
    for (int i = 0; i < 10003; ++i) fs::create_symlink("nowhere", data + "/" + std::to_string(i));
    openWithTray(true);
    t_errorChain chain;
    ASSERT_FALSE(failed(main->kernal.addAutoBackup(chain, u"E:\\", plat::widen(data))));
    backupNow();
    ASSERT_TRUE(uit::wait_for([&] { return main->skippedShown == 10003; }, 60000));
    int rows = 0;
    std::u16string more;
    person->answers([&] {
        auto* w = dynamic_cast<t_wndSkipped*>(main->modalWindow);
        if (!w || !ui::is_visible(w->window)) return false;
        rows = w->fileList->count();
        more = w->moreLine->visible ? w->moreLine->getText() : u"";
        uit::close_box(w->window);
        return true;
    });
    click(main->skippedLink);
    settle();
    EXPECT_EQ(rows, 10000);
    EXPECT_EQ(more, u"另有 3 个文件未列出。");
}

}  // namespace
}  // namespace mainwnd
