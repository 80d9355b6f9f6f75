// pellomar-cli against the real engine, as a script would use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "engine/base/codec.h"
#include "engine/store/crypto.h"

#include "tests/support/backup_env.h"
#include "tests/support/process.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::run;

const std::string kCli = PELLOMAR_CLI;

class Cli : public testing::Test {
protected:
    void SetUp() override {
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        fs::create_directories(stick);
        test::private_world("cli-" + std::to_string(getpid()), home.host(), stick);
        // A client that stays keeps the engine alive between commands.
        watcher = std::make_unique<test::Background>(std::vector<std::string>{kCli, "watch"});
    }
    void TearDown() override {
        watcher.reset();
        unsetenv("PELLOMAR_DRIVES");
    }
    test::TempDir work, home;
    std::string stick, data;
    std::unique_ptr<test::Background> watcher;
};

TEST_F(Cli, BackUpListAndRestoreFromTheCommandLine) {
    test::put_file(data + "/a.txt", "version one");
    test::age(data);
    EXPECT_EQ(run({kCli, "create-device", "E:"}).out, "backup device made on E:\n");
    auto again = run({kCli, "create-device", "/E/"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(run({kCli, "subscribe", data}).exit_code, 0);
    auto r = run({kCli, "backup-now", "--wait"}, "", 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("backup done"), std::string::npos);
    auto versions = run({kCli, "versions", stick});  // the drive's own folder names it too
    EXPECT_EQ(versions.exit_code, 0) << versions.err;
    EXPECT_GE(std::count(versions.out.begin(), versions.out.end(), '\n'), 1);
    auto ls = run({kCli, "ls", "E:", data});
    EXPECT_NE(ls.out.find("a.txt"), std::string::npos) << ls.out << ls.err;
    EXPECT_EQ(run({kCli, "restore", "E:", data + "/a.txt", work.host() + "/back.txt"}).exit_code, 0);
    EXPECT_EQ(test::read_host(work.host() + "/back.txt"), "version one");
    auto devices = run({kCli, "devices"});
    EXPECT_EQ(devices.out.rfind("E:\\  password: no", 0), 0u) << devices.out;
    EXPECT_NE(run({kCli, "subscriptions"}).out.find(fs::path(data).filename().string()), std::string::npos);
}

TEST_F(Cli, UsageAndRefusals) {
    EXPECT_EQ(run({kCli}).exit_code, 2);
    EXPECT_EQ(run({kCli, "--help"}).exit_code, 0);
    EXPECT_EQ(run({kCli, "nonsense"}).exit_code, 2);
    auto h = run({kCli, "restore", "--help"});
    EXPECT_EQ(h.exit_code, 0);
    EXPECT_NE(h.out.find("restore ROOT [--at TIME] PATH TARGET"), std::string::npos);
    EXPECT_EQ(run({kCli, "versions", "not-a-drive"}).exit_code, 2);
    EXPECT_EQ(run({kCli, "versions", "Q:"}).exit_code, 1);  // no device there
    auto st = run({kCli, "status"});
    EXPECT_EQ(st.exit_code, 0);
    EXPECT_NE(st.out.find("沛洛备份"), std::string::npos);
}

TEST_F(Cli, PasswordsComeAsDigestsFromStandardInput) {
    auto made = run({kCli, "create-device", "E:", "--password"}, "secret\nsecret\n");
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.err.find("secret"), std::string::npos);  // never echoed or logged
    EXPECT_EQ(run({kCli, "unlock", "E:"}, "wrong\n").exit_code, 1);
    EXPECT_EQ(run({kCli, "unlock", "E:"}, "secret\n").exit_code, 0);
    EXPECT_EQ(run({kCli, "passwd", "E:"}, "secret\n\n\n").out, "password removed\n");
}

// Neither a password nor its digest, in any form, reaches the engine's log
// (written to the state folder when the engine has no terminal) or any other
// file of the host's state.
TEST_F(Cli, NoPasswordOrDigestInTheEngineLog) {
    const std::string pw = "Geheim-密码-42";
    ASSERT_EQ(run({kCli, "create-device", "E:", "--password"}, pw + "\n" + pw + "\n").exit_code, 0);
    EXPECT_EQ(run({kCli, "unlock", "E:"}, "wrong guess\n").exit_code, 1);
    EXPECT_EQ(run({kCli, "unlock", "E:", "--remember"}, pw + "\n").exit_code, 0);
    EXPECT_EQ(run({kCli, "passwd", "E:"}, pw + "\nnew-" + pw + "\nnew-" + pw + "\n").exit_code, 0);
    watcher.reset();  // the engine ends with its last client and closes its log
    for (int i = 0; i < 100 && fs::exists(home.host() + "/.pellomar/engine.log") == false; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The log, and every other file of the host's state (wkey and rkey kept
    // by --remember and the device's creation among them).
    std::string log;
    bool logged = false;
    for (const auto& e : fs::recursive_directory_iterator(home.host())) {
        if (!e.is_regular_file()) continue;
        logged |= e.path().filename().string().starts_with("engine.log");
        log += test::read_host(e.path().string());
    }
    ASSERT_TRUE(logged) << "the engine wrote no log";
    for (const std::string& secret : {pw, "new-" + pw, std::string("wrong guess")}) {
        uint8_t d[16];
        md5(secret.data(), secret.size(), d);
        char letters[33], hex[33], upper[33];
        letters_encode(d, 16, letters, sizeof letters);
        for (int i = 0; i < 16; ++i) {
            std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
            std::snprintf(upper + 2 * i, 3, "%02X", d[i]);
        }
        for (const std::string& form : {secret, std::string(reinterpret_cast<char*>(d), 16), std::string(letters),
                                         std::string(hex), std::string(upper)})
            EXPECT_EQ(log.find(form), std::string::npos) << "the host's state holds a form of \"" << secret << "\"";
    }
}

}  // namespace
}  // namespace pm
