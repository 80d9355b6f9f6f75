// pellomar-cli used as people use a terminal tool: single commands typed one
// after another, no client running in between. Each command starts the
// engine; the engine of the previous command is on its way out (it ends
// about a second after its last client). Every command must answer, and a
// restore that outlasts the old engine's end must complete exactly.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/backup_env.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::run;
using Clock = std::chrono::steady_clock;

const std::string kCli = pm::test::program(PELLOMAR_CLI);

// Every 2 MiB block differs, so the file is stored (and restored) in full.
void write_big(const std::string& path, size_t bytes, uint64_t seed) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> chunk(1 << 17);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t done = 0; done < bytes;) {
        for (uint64_t& w : chunk) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            w = x;
        }
        size_t n = std::min(bytes - done, chunk.size() * 8);
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

class BackToBack : public testing::Test {
  protected:
    void SetUp() override {
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        fs::create_directories(stick);
        session = "b2b-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        test::enter_world(session, home.host(), stick);
        for (int i = 0; i < 40; ++i)
            test::put_file(data + "/docs/" + std::to_string(i) + ".txt",
                           std::string(100 + i * 37, 'a' + i % 26));
        // Large enough that restoring it outlasts the end of the engine
        // whose last client just ended.
        write_big(data + "/big/disk.img", 160u << 20, 1);
        test::age(data);
        must({kCli, "create-device", "E:"});
        must({kCli, "subscribe", data});
        must({kCli, "backup-now", "--wait"}, 180000);
    }
    void TearDown() override {
        for (uint32_t p : test::engine_pids(session)) test::kill_process(p);
        pm::test::unset_env("PELLOMAR_DRIVES");
    }
    test::Run must(const std::vector<std::string>& argv, int timeout_ms = 60000) {
        auto r = run(argv, "", timeout_ms);
        EXPECT_EQ(r.exit_code, 0) << argv[1] << " did not answer: " << r.out << r.err << log_tail();
        return r;
    }
    std::string log_tail() {
        std::string log = test::read_host(home.host() + "/.pellomar/engine.log");
        return "\nengine log:\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }

    test::TempDir work, home;
    std::string stick, data, session;
};

TEST_F(BackToBack, EveryCommandAnswersAndEveryRestoreMatches) {
    const auto want = test::digest_of(data);
    for (int round = 0; round < 4 && !HasFailure(); ++round) {
        std::string target = work.host() + "/restored-" + std::to_string(round);
        must({kCli, "restore", "E:", data, target}, 180000);
        EXPECT_EQ(test::digest_of(target), want) << "round " << round;
        must({kCli, "versions", "E:"});
        // Over an existing folder the version replaces it.
        test::put_file(target + "/only-here.txt", "local");
        must({kCli, "restore", "E:", "--overwrite", data, target}, 180000);
        EXPECT_EQ(test::digest_of(target), want)
            << "round " << round << ", over the existing folder";
        must({kCli, "status"});
        fs::remove_all(target);
    }
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    auto before = must({kCli, "versions", "E:"});
    test::put_file(data + "/docs/new.txt", "new");
    test::age(data);
    must({kCli, "backup-now", "--wait"}, 180000);
    auto after = must({kCli, "versions", "E:"});
    EXPECT_EQ(lines(after.out), lines(before.out) + 1) << after.out;
}

// The engine killed in the middle of a restore over an existing folder: the
// client learns it within a second and fails as a communication error, and
// the folder is exactly as it was.
TEST_F(BackToBack, AnEngineKilledDuringARestoreFailsItsClientAndKeepsTheTarget) {
    std::string target = work.host() + "/precious";
    test::put_file(target + "/mine.txt", "only copy");
    write_big(target + "/big/disk.img", 3u << 20, 7);
    const auto before = test::digest_of(target);

    test::Background restore({kCli, "restore", "E:", "--overwrite", data, target});
    // Wait until the engine is busy restoring (a temporary folder appears
    // beside the target), then kill every engine process of the session.
    bool busy = false;
    for (int i = 0; i < 2000 && !busy; ++i) {
        for (const auto& e : fs::directory_iterator(work.host()))
            busy |= e.path().filename().string().starts_with(".~plr");
        if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(busy) << "the restore never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(restore.wait(0), -1)
        << "the restore ended before the kill: the test needs a bigger file";
    for (uint32_t p : test::engine_pids(session)) test::kill_process(p);
    auto killed = Clock::now();
    int code = restore.wait(5000);
    double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    EXPECT_EQ(code, 3) << restore.err();
    EXPECT_LT(seconds, 2.0) << "the client waited on an engine that was gone";
    EXPECT_EQ(test::digest_of(target), before) << "an interrupted restore changed the target";
}

}  // namespace
}  // namespace pm
