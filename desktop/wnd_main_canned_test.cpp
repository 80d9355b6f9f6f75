// The main window's logic against the engine's replies as the cases script
// them (setEngineStandIn): no engine is started, and the window runs as in
// the program, its requests on the busy runner's worker. Here is what a real
// engine cannot easily be brought to do: a status held still or moved at
// will, a reply without a key the protocol always sends, a pass held in
// progress, a password that the engine refuses.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "client/requests.h"
#include "desktop/busy_runner.h"
#include "desktop/engine_link.h"
#include "desktop/wnd_main_test_support.h"
#include "engine/ipc/commands.h"
#include "platform/clock.h"
#include "platform/mutex.h"

namespace mainwnd {
namespace {

namespace json = pm::json;
using pm::CMD_LIST_COMMITS;
using pm::CMD_LIST_DEVICES;
using pm::CMD_LIST_TREE;
using pm::CMD_QUERY_UNLOCKED;
using pm::CMD_STATUS;
using pm::CMD_UNLOCK;
using Asked = std::map<int, int>;  // requests by command

// A reply as the engine writes it; L'...' stands for a wide string of the
// dialect.
std::string dialect(std::string text) {
    for (size_t at; (at = text.find("L'")) != std::string::npos;) {
        const size_t end = text.find('\'', at + 2);
        text.replace(
            at, end + 1 - at,
            json::write(json::wstring(plat::widen(text.substr(at + 2, end - at - 2))).get()));
    }
    return text;
}

// The engine as a case scripts it: a reply for every request of a command,
// read anew each time by the parser that reads the engine's replies, and the
// requests counted by command. The requests come on the runner's worker
// thread while the script is written on the window's.
class CannedEngine {
  public:
    // The text of a reply (L'...' as in dialect), made when the request comes.
    using Script = std::function<std::string()>;

    // From now on every request of the command gets this reply; an empty
    // text, or a command without a reply, makes the exchange fail.
    void answers(int command, const std::string& reply) {
        int error = 0;
        if (!reply.empty()) json::parse(dialect(reply), &error);
        EXPECT_EQ(error, 0) << reply;
        answers(command, [reply] { return reply; });
    }
    void answers(int command, Script script) {
        plat::MutexLock g(lock_);
        scripts_[command] = std::move(script);
    }
    // The requests since the last call.
    Asked asked() {
        plat::MutexLock g(lock_);
        return std::exchange(asked_, {});
    }
    // The last request of the command, as the window sent it; empty before
    // the first.
    std::string lastRequest(int command) {
        plat::MutexLock g(lock_);
        return last_[command];
    }

    json::Ref reply(const pm::client::Request& request) {
        const int command = json::as_int(json::object_get(request.body.get(), "cmdid").get());
        Script script;
        {
            plat::MutexLock g(lock_);
            ++asked_[command];
            last_[command] = json::write(request.body.get());
            script = scripts_[command];
        }
        const std::string text = script ? dialect(script()) : "";
        return text.empty() ? json::Ref() : json::parse(text);
    }

  private:
    plat::Mutex lock_;
    std::map<int, Script> scripts_ GUARDED_BY(lock_);
    Asked asked_ GUARDED_BY(lock_);
    std::map<int, std::string> last_ GUARDED_BY(lock_);
};

std::string status(int64_t devices, int64_t pass) {
    return "{ 'code': 0, 'summary': L'沛洛备份：就绪', 'pass': " + std::to_string(pass) +
           ", 'devices': " + std::to_string(devices) + " }";
}
std::string device(char letter, bool password = false) {
    return "{ 'path': L'" + std::string(1, letter) +
           ":\\', 'has_passwd': " + (password ? "1" : "0") +
           ", 'volume_size': 8000000, 'free_size': 6000000 }";
}

// A tree and a file of the one version the devices hold.
const std::string tree = "'0100000000000080" + std::string(32, 'a') + "'";
const std::string file = "'0500000000000000" + std::string(32, 'b') + "'";

// Drives E: and F: plugged in; the engine lists E:, holding one version
// with one file, readable, and says it is ready.
class CannedMainWindow : public MainWindow {
  protected:
    void SetUp() override {
        MainWindow::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(world().drive('E'));
        fs::create_directories(world().drive('F'));
        engine.answers(CMD_STATUS, status(7, 3));
        engine.answers(CMD_LIST_DEVICES, "[ " + device('E') + " ]");
        engine.answers(CMD_LIST_COMMITS,
                       "{ 'code': 0, 'commit': [ { 'date': " + std::to_string(T1) +
                           ", 'tree_fid': " + tree + ", 'commit_fid': " + file + " } ] }");
        engine.answers(CMD_QUERY_UNLOCKED, "{ 'code': 1 }");
        engine.answers(CMD_LIST_TREE,
                       "{ 'code': 0, 'tree': [ { 'name': L'报告.txt', 'fid': " + file +
                           ", 'size': 5, 'mtime': " + std::to_string(T1) + " } ] }");
        setEngineStandIn([this](const pm::client::Request& r) { return engine.reply(r); });
        installBusyRunner();
    }
    void TearDown() override {
        MainWindow::TearDown();
        setRequestRunner(nullptr);
        setEngineStandIn(nullptr);
    }

    // The window's status poll, which its timer makes once a second, and
    // the ticks of the same second, which ask for no status.
    void poll() {
        main->lastStatusTick -= 2000;
        tick();
        for (int i = 0; i < 9; ++i) {
            main->lastStatusTick = plat::tick_count();
            tick();
        }
    }

    const Texts shown{u"报告.txt", u"自动备份列表"};
    CannedEngine engine;
};

// The status is the one request of a poll; the device list is asked for
// again only when the status's device number moves, and the file list is
// looked at again when the number or the pass count moves (the list may
// hold a new version, or a lock state may have changed).
TEST_F(CannedMainWindow, TheDevicesAreAskedForOnlyWhenTheStatusNumberMoves) {
    open();
    ASSERT_EQ(rows(), shown);
    const std::string one = "[ " + device('E') + " ]",
                      two = "[ " + device('E') + ", " + device('F') + " ]";
    struct Poll {
        int64_t devices, pass;
        std::string listed;
        Asked asked;
    } polls[] = {
        // The first poll learns the numbers.
        {7, 3, one, {{CMD_STATUS, 1}, {CMD_LIST_DEVICES, 1}}},
        {7, 3, one, {{CMD_STATUS, 1}}},
        {7, 3, one, {{CMD_STATUS, 1}}},
        // The list looks again, finds the same version and leaves the rows.
        {8, 3, two, {{CMD_STATUS, 1}, {CMD_LIST_DEVICES, 1}, {CMD_LIST_COMMITS, 1}}},
        {8, 3, two, {{CMD_STATUS, 1}}},
        {8, 4, two, {{CMD_STATUS, 1}, {CMD_LIST_COMMITS, 1}}},
        {8, 4, two, {{CMD_STATUS, 1}}},
    };
    engine.asked();
    int n = 0;
    for (const Poll& p : polls) {
        engine.answers(CMD_STATUS, status(p.devices, p.pass));
        engine.answers(CMD_LIST_DEVICES, p.listed);
        poll();
        EXPECT_EQ(engine.asked(), p.asked) << "poll " << n++;
    }
    EXPECT_EQ(main->deviceChoice->itemCount(), 2);
    EXPECT_EQ(main->deviceRoot, u"E:\\");
    EXPECT_EQ(rows(), shown);
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

// A status reply without a key the protocol always sends, or none at all,
// is a failed exchange: the tray says the device is not connected, no box
// comes, and as the device number is unknown the device list is asked for
// at every poll; the rows stay as they were. The next good reply shows the
// engine ready again.
TEST_F(CannedMainWindow, AMalformedStatusShowsNoDeviceAndListsTheDevicesAtEveryPoll) {
    open();
    poll();
    ASSERT_EQ(main->tray->record().tip, u"沛洛备份：就绪");
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"no devices", "{ 'code': 0, 'summary': L'沛洛备份：就绪', 'pass': 3 }"},
        {"no pass", "{ 'code': 0, 'summary': L'沛洛备份：就绪', 'devices': 7 }"},
        {"no summary", "{ 'code': 0, 'pass': 3, 'devices': 7 }"},
        {"no code", "{ 'summary': L'沛洛备份：就绪', 'pass': 3, 'devices': 7 }"},
        {"a narrow summary", "{ 'code': 0, 'summary': 'ready', 'pass': 3, 'devices': 7 }"},
        {"an array", "[ ]"},
        {"no reply", ""},
    };
    for (const Case& c : cases) {
        engine.answers(CMD_STATUS, c.reply);
        for (int i = 0; i < 2; ++i) {
            engine.asked();
            poll();
            Asked asked = engine.asked();
            EXPECT_EQ(asked[CMD_STATUS], 1) << c.what;
            EXPECT_EQ(asked[CMD_LIST_DEVICES], 1) << c.what;
        }
        EXPECT_EQ(main->tray->record().tip, u"沛洛备份：备份设备未连接") << c.what;
        EXPECT_EQ(main->trayState, t_statusRecord::noDevice) << c.what;
        EXPECT_EQ(main->tray->record().icon, t_wndMain::iconNoDevice) << c.what;
        EXPECT_EQ(main->deviceRoot, u"E:\\") << c.what;
        EXPECT_EQ(rows(), shown) << c.what;

        engine.answers(CMD_STATUS, status(7, 3));
        poll();
        EXPECT_EQ(main->tray->record().tip, u"沛洛备份：就绪") << c.what;
        EXPECT_EQ(main->tray->record().icon, t_wndMain::iconIdle) << c.what;
    }
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

// What each status shows, from the reply as the engine writes it: the tip,
// the tray's state, the progress display, the file being stored (as the host
// path, with the busy sign turning after it), a notice as a balloon, the
// files left out in the status row.
TEST_F(CannedMainWindow, WhatAStatusShows) {
    open();
    const std::u16string ready = u"沛洛备份：就绪", busy = u"沛洛备份：正在执行备份...",
                         news = u"已更新2个新文件\n共3.25M字节。", skipped = u"有 2 个文件未能备份";
    struct Case {
        std::string reply;
        std::u16string tip;
        int state;
        bool progress;
        std::u16string progressText, item, balloon;
        bool skippedShown;
    } cases[] = {
        {"{ 'code': 1, 'summary': L'沛洛备份：正在执行备份...', 'progress': 425, "
         "'progress_message': L'正在备份(完成42.5%)', 'pass': 3, 'devices': 7, "
         "'file_processing': L'/C/home/ann/文档/报告.txt' }",
         busy, t_statusRecord::backingUp, true, u"正在备份(完成42.5%)",
         u"正在备份：/home/ann/文档/报告.txt ... ", u"", false},
        {"{ 'code': 1, 'summary': L'沛洛备份：正在执行备份...', 'progress': 1000, "
         "'progress_message': L'正在备份(完成100.0%)', 'pass': 3, 'devices': 7, "
         "'bubble_message': L'已更新2个新文件\n共3.25M字节。' }",
         busy, t_statusRecord::backingUp, false, u"", u"", news, false},
        {"{ 'code': 0, 'summary': L'沛洛备份：就绪', 'pass': 4, 'devices': 7, 'skipped': 2 }",
         ready + u"\n" + skipped, t_statusRecord::idle, false, u"", u"", skipped, true},
        {"{ 'code': -1, 'summary': L'沛洛备份：备份设备未连接', 'pass': 4, 'devices': 7 }",
         u"沛洛备份：备份设备未连接", t_statusRecord::noDevice, false, u"", u"", u"", false},
    };
    for (const Case& c : cases) {
        engine.answers(CMD_STATUS, c.reply);
        main->itemField->setText(u"");
        const std::u16string balloonBefore = main->tray->record().info;
        poll();
        const std::string what = text(c.tip);
        EXPECT_EQ(main->tray->record().tip, c.tip);
        EXPECT_EQ(main->trayState, c.state) << what;
        EXPECT_EQ(ui::is_visible(main->progressBar->window), c.progress) << what;
        if (c.progress) {
            EXPECT_EQ(main->progressBar->position, 425);
            EXPECT_EQ(main->progressText->getText(), c.progressText);
        }
        const std::u16string item = main->itemField->getText();
        if (c.item.empty()) {
            EXPECT_EQ(item, u"") << what;
        } else {
            ASSERT_EQ(item.size(), c.item.size() + 1) << text(item);
            EXPECT_EQ(item.substr(0, c.item.size()), c.item);
            EXPECT_NE(std::u16string_view(u"-\\|/").find(item.back()), std::u16string::npos);
        }
        if (!c.balloon.empty()) EXPECT_EQ(main->tray->record().info, c.balloon) << what;
        if (c.balloon.empty()) EXPECT_EQ(main->tray->record().info, balloonBefore) << what;
        EXPECT_EQ(ui::is_visible(main->skippedLink->window), c.skippedShown) << what;
        if (c.skippedShown) EXPECT_EQ(main->skippedLink->getText(), skipped);
    }
    EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
}

// A device the engine cannot read yet asks for its password before it is
// listed; the password goes to the engine as typed, with the remember flag.
// Tried, the device is read and listed. Refused by the engine, the failure
// is shown once and the periodic refresh does not ask again: no prompt, no
// password sent, however often the pass count moves.
TEST_F(CannedMainWindow, ADeviceNeedingItsPassword) {
    using Boxes = std::vector<std::pair<std::u16string, std::u16string>>;
    struct Case {
        std::string unlocked;  // the engine's answer to the password
        bool readable;         // whether the engine reads the device once it was tried
        Boxes boxes;
        Texts rows;
    } cases[] = {
        {"{ 'code': 0 }", true, {}, shown},
        {"{ 'code': -1 }", false, {{u"沛洛备份 - 错误", u"检查密码失败"}}, {}},
    };
    for (const Case& c : cases) {
        engine.answers(CMD_LIST_DEVICES, "[ " + device('E', true) + " ]");
        engine.answers(CMD_UNLOCK, c.unlocked);
        engine.answers(CMD_QUERY_UNLOCKED, [&] {
            const bool tried = !engine.lastRequest(CMD_UNLOCK).empty();
            return std::string(c.readable && tried ? "{ 'code': 1 }" : "{ 'code': 0 }");
        });
        engine.asked();
        std::u16string asked;
        open(false, [&] {
            answersPrompt(*person, *main, u"芝麻 开门", true, true, &asked);
            if (!c.boxes.empty()) person->answersBox(ui::id::ok);
        });
        settle();
        EXPECT_EQ(asked, u"请输入备份设备" + host('E') + u"的密码：");
        EXPECT_EQ(engine.asked()[CMD_UNLOCK], 1);
        EXPECT_EQ(
            engine.lastRequest(CMD_UNLOCK),
            json::write(
                pm::client::request::unlock(u"/E/", std::string("芝麻 开门"), true).body.get()));
        EXPECT_EQ(person->seen(), c.boxes);
        EXPECT_EQ(rows(), c.rows);

        // The polls that follow, a pass ending between them; a prompt that
        // came all the same would be cancelled.
        std::u16string again;
        answersPrompt(*person, *main, u"", false, false, &again);
        for (int64_t pass : {3, 4, 5}) {
            engine.answers(CMD_STATUS, status(7, pass));
            poll();
        }
        EXPECT_EQ(again, u"");
        person->forget();
        EXPECT_EQ(engine.asked()[CMD_UNLOCK], 0);
        EXPECT_EQ(person->seen(), c.boxes);
        EXPECT_TRUE(person->unexpected.empty()) << pm::test::gui::boxTexts(person->unexpected);
        EXPECT_EQ(rows(), c.rows);
        main.reset();
        person.reset();
        engine.answers(CMD_QUERY_UNLOCKED, "{ 'code': 0 }");
    }
}

}  // namespace
}  // namespace mainwnd
