// The desktop client `Pellomar` as a program: its command line, its exit
// codes, one client per desktop and its version block. The real client runs
// as a process of its own in this test's private world (its session, its
// folder-backed drives, its registry) against the real engine, on the test's
// display and session bus. Its message boxes are read from the journal the
// window layer keeps when PELLOMAR_MESSAGE_BOX_LOG names a file, and
// answered with real key presses through the X server (xdotool).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/busy_runner.h"
#include "desktop/command_line.h"
#include "desktop/kernal.h"
#include "platform/ui.h"
#include "platform/unicode.h"
#include "tests/support/desktop_world.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"
#include "toolkit/reg.h"

namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
using namespace std::chrono_literals;

const std::string kClient = pm::test::program(PELLOMAR_CLIENT);
constexpr char kMainTitle[] = "沛洛备份 v1.0";

const pm::test::desktop::World& world() {
    return pm::test::desktop::world("client");
}

std::string u8(std::u16string_view s) {
    return plat::narrow(s);
}

// A shell command's output, and whether it succeeded.
bool shell(const std::string& command, std::string* out = nullptr) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    std::string text;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ------------------------------------------------------------- message boxes

struct Box {
    std::string caption, text;
    bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
    return o << "[" << b.caption << "] " << b.text;
}

std::vector<Box> journal(const std::string& path) {
    std::vector<Box> boxes;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        Box b;
        std::string* field = &b.caption;
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\t') {
                field = &b.text;
            } else if (c == '\\' && i + 1 < line.size()) {
                char e = line[++i];
                *field += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            } else {
                *field += c;
            }
        }
        boxes.push_back(b);
    }
    return boxes;
}

// One client process whose boxes go to a journal of its own.
class Client {
  public:
    explicit Client(std::vector<std::string> args)
        : journal_(world().root + "/boxes-" + std::to_string(++count_) + ".log") {
        setenv("PELLOMAR_MESSAGE_BOX_LOG", journal_.c_str(), 1);
        args.insert(args.begin(), kClient);
        process_ = std::make_unique<pm::test::Background>(args);
        unsetenv("PELLOMAR_MESSAGE_BOX_LOG");
    }
    pid_t pid() const { return process_->pid(); }

    // The next box it shows (waiting for it), answered with the Enter key
    // once it is on the screen. Nothing when the client ended first.
    std::optional<Box> answerBox() {
        for (;;) {
            auto boxes = journal(journal_);
            if (boxes.size() > answered_) {
                Box b = boxes[answered_++];
                std::string id;
                EXPECT_TRUE(shell("timeout 60 xdotool search --sync --all --onlyvisible --pid " +
                                      std::to_string(pid()) + " --name '^" + b.caption +
                                      "$' | head -1",
                                  &id))
                    << b;
                id.erase(id.find_last_not_of("\n") + 1);
                EXPECT_TRUE(shell("xdotool windowfocus --sync " + id + " key Return")) << b;
                return b;
            }
            if (int code = process_->wait(0); code != -1) {
                exit_ = code;
                return std::nullopt;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    int wait() {
        if (exit_ != -1) return exit_;
        return process_->wait(60000);
    }
    // Whether its main window is on the screen now.
    bool windowShown() const {
        return shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid()) +
                     " --name '^" + kMainTitle + "$' >/dev/null");
    }
    void waitForWindowShown() const {
        EXPECT_TRUE(shell("timeout 60 xdotool search --sync --all --onlyvisible --pid " +
                          std::to_string(pid()) + " --name '^" + kMainTitle + "$' >/dev/null"));
    }
    std::string err() const { return process_->err(); }
    size_t boxesShown() const { return journal(journal_).size(); }

  private:
    static inline int count_ = 0;
    std::string journal_;
    std::unique_ptr<pm::test::Background> process_;
    size_t answered_ = 0;
    int exit_ = -1;
};

// ---------------------------------------------------------------- the bus

const std::string& appId() {
    static const std::string id = ui::single_instance_id("Pellomar");
    return id;
}

bool nameOwned() {
    std::string out;
    shell(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:" +
            appId(),
        &out);
    return out.find("boolean true") != std::string::npos;
}

// A call the first client answers from its loop: whatever reached it over
// the bus before has been dealt with once this returns.
void roundTrip() {
    std::string path = "/" + appId();
    for (char& c : path)
        if (c == '.') c = '/';
    EXPECT_TRUE(shell("dbus-send --session --print-reply --dest=" + appId() + " " + path +
                      " org.gtk.Actions.List >/dev/null"));
}

void waitUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "waited a minute";
        std::this_thread::sleep_for(20ms);
    }
}

class ClientProgram : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        world();
        // This process asks the engine too, through the windows' own runner.
        if (std::getenv("DISPLAY") && ui::init()) installBusyRunner();
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    }
    void TearDown() override {
        // The next test's first client must find the name free.
        waitUntil([] { return !nameOwned(); });
    }
    static void setSetupDir(const std::u16string& dir) {
        t_errorChain chain;
        t_reg key(regRoot::localMachine);
        ASSERT_FALSE(failed(key.open(chain, u"Software\\Pellomar\\Divavizozi", true)));
        ASSERT_FALSE(failed(key.writeString(chain, dir, u"SetupDir")));
    }
};

// --------------------------------------------------------------- the tests

TEST(CommandLine, SwitchesAndPaths) {
    struct Case {
        std::vector<std::string> args;
        t_commandLine::t_action action;
        std::u16string path, raw;
    } cases[] = {
        {{"P"}, t_commandLine::show, u"", u"P"},
        {{"P", "-background"}, t_commandLine::background, u"", u"P -background"},
        {{"P", "-BackGround", "more"}, t_commandLine::background, u"", u"P -BackGround more"},
        {{"P", "-add", "/a b/c"}, t_commandLine::add, u"/a b/c", u"P -add \"/a b/c\""},
        {{"P", "-ADD", "  \"/a b\"/c", "x"},
         t_commandLine::add,
         u"/a b",
         u"P -ADD \"  \\\"/a b\\\"/c\" x"},
        {{"P", "-Add", "\"/a b"}, t_commandLine::add, u"/a b", u"P -Add \"\\\"/a b\""},
        {{"P", "-add", " /a "}, t_commandLine::add, u"/a ", u"P -add \" /a \""},
        {{"P", "-add"}, t_commandLine::unrecognised, u"", u"P -add"},
        {{"P", "-x"}, t_commandLine::unrecognised, u"", u"P -x"},
        {{"P", "add", "/a"}, t_commandLine::unrecognised, u"", u"P add /a"},
        {{"P", "/a", "-add"}, t_commandLine::unrecognised, u"", u"P /a -add"},
        {{"P", ""}, t_commandLine::unrecognised, u"", u"P \"\""},
    };
    for (const Case& c : cases) {
        t_commandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << u8(c.raw);
        EXPECT_EQ(line.path, c.path) << u8(c.raw);
        EXPECT_EQ(line.raw, c.raw);
    }
}

// "-add" takes the path into automatic backup without a window: quoted,
// with spaces, with the switch in capitals, relative to where the client
// was started, with names holding ":" or "\". A path that cannot be added
// fails with the design's chain.
TEST_F(ClientProgram, AddTakesAPathIntoAutomaticBackup) {
    const std::string data = world().root + "/data";
    fs::create_directories(data + "/my docs");
    fs::create_directories(data + "/other dir");
    // Names may hold anything but "/": a "\\" or ":" names no drive and
    // separates nothing.
    fs::create_directories(data + "/log 10:30");
    fs::create_directories(data + "/back\\slash");
    const std::string ok = "沛洛备份 - 操作成功";
    auto success = [&](const std::string& host) {
        return Box{ok, "设置自动备份成功\n\"" + host + "\"的所有变化将被自动备份"};
    };
    struct Case {
        std::vector<std::string> args;
        std::string from;  // the folder the client is started in
        Box box;
        int exit;
    } cases[] = {
        {{"-add", "\"" + data + "/my docs\""}, "", success(data + "/my docs"), 0},
        {{"-ADD", "other dir"}, data, success(data + "/other dir"), 0},
        {{"-add", data + "/log 10:30"}, "", success(data + "/log 10:30"), 0},
        {{"-add", "back\\slash"}, data, success(data + "/back\\slash"), 0},
        {{"-add", data + "/none"},
         "",
         {"无法添加自动备份",
          "添加失败\r\n添加自动备份失败\n（未插入备份设备，或插入的备份设备不是由本机创建。）"},
         255},
    };
    const fs::path here = fs::current_path();
    for (const Case& c : cases) {
        if (!c.from.empty()) fs::current_path(c.from);
        Client client(c.args);
        fs::current_path(here);
        EXPECT_EQ(client.answerBox(), c.box) << c.args[1];
        EXPECT_EQ(client.wait(), c.exit) << client.err();
        EXPECT_FALSE(client.windowShown());
        // The engine lived for this client alone (and had made its first
        // backup pass, which writes the subscriptions, before the request
        // came: there is no device): what it was told to keep outlasts it.
        waitUntil([] { return pm::test::engine_pids(world().session).empty(); });
    }

    // Asked through a device, by an engine of its own.
    pm::test::desktop::makeDevice('E', {}, 1577872800);
    t_kernal kernal;
    t_errorChain chain;
    ASSERT_FALSE(failed(kernal.init(chain)));
    std::vector<t_subscriptionRecord> subscriptions;
    ASSERT_FALSE(failed(kernal.listSubscriptions(chain, u"E:\\", subscriptions)));
    std::vector<std::u16string> paths;
    for (const t_subscriptionRecord& s : subscriptions) paths.push_back(s.localPath);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::u16string>{pm::test::engine_path(data + "/back\\slash"),
                                                  pm::test::engine_path(data + "/log 10:30"),
                                                  pm::test::engine_path(data + "/my docs"),
                                                  pm::test::engine_path(data + "/other dir")}));
}

// Anything the client does not know is shown as it was given, and refused.
TEST_F(ClientProgram, AnUnknownCommandLineIsRefused) {
    const std::vector<std::string> lines[] = {{"-add"}, {"-backgroundx"}, {"--help", "-add"}};
    for (const auto& args : lines) {
        Client client(args);
        std::string raw = kClient;
        for (const std::string& a : args) raw += " " + a;
        EXPECT_EQ(client.answerBox(), (Box{"命令行参数不识别", raw}));
        EXPECT_EQ(client.wait(), 255) << client.err();
    }
}

// "-background" starts the engine and keeps the window hidden; a second
// "-background" changes nothing; a start without arguments brings the
// first client's window forward, and both later starts end at once.
TEST_F(ClientProgram, OneClientPerDesktop) {
    // No engine yet: the one that runs afterwards is the first client's.
    for (uint32_t pid : pm::test::engine_pids(world().session)) pm::test::kill_process(pid);
    waitUntil([] { return pm::test::engine_pids(world().session).empty(); });

    Client first({"-background"});
    waitUntil([] { return !pm::test::engine_pids(world().session).empty(); });
    waitUntil(nameOwned);
    roundTrip();
    EXPECT_FALSE(first.windowShown());

    Client again({"-background"});
    EXPECT_EQ(again.wait(), 0) << again.err();
    roundTrip();
    EXPECT_FALSE(first.windowShown());

    Client shown({});
    EXPECT_EQ(shown.wait(), 0) << shown.err();
    first.waitForWindowShown();
    // With the program's own icon.
    std::string icon;
    EXPECT_TRUE(shell("xprop -id $(xdotool search --all --onlyvisible --pid " +
                          std::to_string(first.pid()) + " --name '^" + kMainTitle +
                          "$' | head -1) _NET_WM_ICON | head -c 200",
                      &icon));
    EXPECT_NE(icon.find("Icon (48 x 48)"), std::string::npos) << icon;
    EXPECT_FALSE(shown.windowShown());
    EXPECT_EQ(first.boxesShown() + again.boxesShown() + shown.boxesShown(), 0u);
}

// When the engine cannot be started the main window cannot be made: the
// chain is shown without an owner and the client ends with 82.
TEST_F(ClientProgram, NoEngineNoMainWindow) {
    pm::test::TempDir setup;
    pm::test::write_host(setup.host() + "/PellomarEngine", "#!/bin/sh\nexit 3\n");
    fs::permissions(setup.host() + "/PellomarEngine", fs::perms::owner_all);
    setSetupDir(plat::widen(setup.host()));
    Client client({});
    auto box = client.answerBox();
    setSetupDir(u"");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, "沛洛备份 - 错误");
    EXPECT_EQ(box->text.rfind("通讯模块初始化失败\r\n", 0), 0u) << *box;
    EXPECT_NE(box->text.find("框架创建失败"), std::string::npos) << *box;
    EXPECT_EQ(client.wait(), 82) << client.err();
}

// Without a display the client cannot run (75); what a box would have said
// goes to the error stream.
TEST(ClientWithoutDisplay, EndsWithTheDesignsCodes) {
    world();
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    auto none = pm::test::run({kClient});
    auto unknown = pm::test::run({kClient, "-x"});
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(none.exit_code, 75) << none.err;
    EXPECT_NE(none.err.find("InitCommonControlsEx 失败"), std::string::npos) << none.err;
    EXPECT_EQ(unknown.exit_code, 255) << unknown.err;
    EXPECT_NE(unknown.err.find("命令行参数不识别: " + kClient + " -x"), std::string::npos)
        << unknown.err;
}

// The client carries the engine's version block, where tools find it.
TEST(ClientBinary, CarriesTheVersionBlock) {
    std::string bin = pm::test::read_host(kClient);
    const char marker[] = "Pellomar Version Block start>>>";
    size_t at = bin.find(std::string(marker, sizeof marker));
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(at + 44, bin.size());
    uint32_t words[3];
    std::memcpy(words, bin.data() + at + 32, sizeof words);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 1u);
    EXPECT_EQ(words[2], 12u);
}

}  // namespace
