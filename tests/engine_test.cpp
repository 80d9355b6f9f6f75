// The real PellomarEngine program: console mode, command line, single
// instance and the version block.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/named_object.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

using test::Background;
using test::run;

const std::string kEngine = pm::test::program(PELLOMAR_ENGINE);

class EngineProgram : public testing::Test {
  protected:
    void SetUp() override { test::isolate(); }
};

// Whether some process holds the single-instance object right now. Creating
// it to look makes it exist for a moment; that is harmless between starts.
bool engine_running() {
    bool existed = false;
    auto m = plat::create_named_mutex("PellomarLoaderMutex", false, &existed);
    return m && existed;
}

bool eventually(bool (*check)(), int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(EngineProgram, ConsoleVersionThenWaitsForEnter) {
    auto r = run({kEngine, "console", "version"}, "\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "version: 1.12 (type 1)\n--- Press <ENTER> to quit ---");
    EXPECT_EQ(r.err, "");
}

TEST_F(EngineProgram, ConsoleWithoutAKnownCommandPrintsUsage) {
    for (auto args : {std::vector<std::string>{kEngine, "console"},
                      std::vector<std::string>{kEngine, "console", "nonsense"},
                      std::vector<std::string>{kEngine, "console", "VERSION"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "Usage:\n  autocheck\n  commit-log\n  version\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(EngineProgram, UiPidAsLastArgumentIsInvalid) {
    auto r = run({kEngine, "-ui_pid"});
    EXPECT_EQ(r.exit_code, 255);  // -1
    EXPECT_EQ(r.err, "error: invalid command line\n");
    r = run({kEngine, "-ui_pid", "12", "other", "-ui_pid"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_FALSE(engine_running());
}

TEST_F(EngineProgram, OneInstanceLivesForItsClientsAndSurvivesACrash) {
    Background client(test::idle_program());
    // A pid that names no process first; the last -ui_pid counts.
    Background engine({kEngine, "-ui_pid", "999999999", "-ui_pid", std::to_string(client.pid())});
    ASSERT_TRUE(eventually(engine_running));

    // A second start sees the running one and does not become a service.
    auto second = run({kEngine, "-ui_pid", "34"});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.err.find("warning: this engine does not serve"), std::string::npos)
        << second.err;
    EXPECT_EQ(engine.wait(300), -1);  // still there

    // Killed hard, it leaves nothing that would stop the next start.
    engine.kill_hard();
    EXPECT_FALSE(engine_running());
    Background next({kEngine, "-ui_pid", std::to_string(client.pid())});
    ASSERT_TRUE(eventually(engine_running));
    EXPECT_EQ(next.wait(300), -1);
    // It ends once its client has ended (5 s wait, then a 1 s rest at most).
    client.kill_hard();
    EXPECT_EQ(next.wait(15000), 0);
    EXPECT_FALSE(engine_running());
}

TEST_F(EngineProgram, WithoutAClientTheServiceEndsAtOnce) {
    auto r = run({kEngine});
    EXPECT_EQ(r.exit_code, 0);
    r = run({kEngine, "-ui_pid", "garbage"});
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(EngineProgram, BinaryCarriesTheVersionBlock) {
    std::string bin = test::read_host(kEngine);
    const char marker[] = "Pellomar Version Block start>>>";
    size_t at = bin.find(std::string(marker, sizeof marker));  // with its zero byte
    ASSERT_NE(at, std::string::npos);
    ASSERT_LE(at + 44, bin.size());
    uint32_t words[3];
    std::memcpy(words, bin.data() + at + 32, sizeof words);
    EXPECT_EQ(words[0], 1u);   // type
    EXPECT_EQ(words[1], 1u);   // major
    EXPECT_EQ(words[2], 12u);  // minor
    EXPECT_EQ(bin.find(std::string(marker, sizeof marker), at + 1), std::string::npos);
}

}  // namespace
}  // namespace pm
