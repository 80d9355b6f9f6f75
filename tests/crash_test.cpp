// The real engine killed with SIGKILL at random moments: during backup runs,
// during the check that follows a removed version, and during a password
// change. After each kill the engine is started again and left to finish;
// no version listed before may be lost or change, the newest must hold the
// tree exactly, and the device must pass the full check.
//
// PELLOMAR_CRASH_KILLS sets the number of kills of backup runs (default 12;
// scripts/crash runs 200), PELLOMAR_CRASH_SEED the seed of the data and the
// moments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "engine/store/file.h"
#include "tests/support/backup_env.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::run;
using Clock = std::chrono::steady_clock;

const std::string kCli = pm::test::program(PELLOMAR_CLI);
const std::string kEngine = pm::test::program(PELLOMAR_ENGINE);

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// What a version must restore to: relative path -> hash of its content.
using Digest = std::map<std::string, size_t>;
using test::digest_of;

class Crash : public testing::Test {
  protected:
    void SetUp() override {
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        fs::create_directories(stick);
        session = "crash-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        test::enter_world(session, home.host(), stick);
        start_client();
        ASSERT_EQ(run({kCli, "create-device", "E:"}).exit_code, 0);
        rng.seed(static_cast<unsigned>(env_int("PELLOMAR_CRASH_SEED", 2026)));
        for (int i = 0; i < 150; ++i) write(small_name(i), small_content());
        for (int i = 0; i < 2; ++i) write("big/" + std::to_string(i) + ".bin", big_content());
        ASSERT_EQ(run({kCli, "subscribe", data}).exit_code, 0);
        finish_run();
        record_newest();
    }
    void TearDown() override {
        client.reset();
        pm::test::unset_env("PELLOMAR_DRIVES");
    }

    std::string small_name(int i) {
        return "folder" + std::to_string(i % 12) + "/笔记 " + std::to_string(i) + ".txt";
    }
    std::string small_content() {
        std::string s(std::uniform_int_distribution<size_t>(1, 20000)(rng), '\0');
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    }
    std::string big_content() {
        std::string s(kBlockLength * 2 + std::uniform_int_distribution<size_t>(1, 100000)(rng),
                      '\0');
        for (size_t i = 0; i < s.size(); i += 64) s[i] = static_cast<char>(rng());
        return s;
    }
    // Written a minute into the past: not a file of the second it is stored in.
    void write(const std::string& rel, const std::string& content) {
        test::put_file(data + "/" + rel, content);
        fs::last_write_time(data + "/" + rel,
                            fs::file_time_type::clock::now() - std::chrono::minutes(1));
    }
    void change_the_tree() {
        std::uniform_int_distribution<int> pick(0, 199);
        for (int k = 0; k < 20; ++k) write(small_name(pick(rng)), small_content());
        int gone = pick(rng);
        fs::remove(data + "/" + small_name(gone));
        write("big/" + std::to_string(rng() % 2) + ".bin", big_content());
    }

    void start_client() {
        client = std::make_unique<test::Background>(std::vector<std::string>{kCli, "watch"});
    }

    std::vector<uint32_t> engine_pids() { return test::engine_pids(session); }
    // Kills the engine (all of its processes, as a crash of the program
    // would) and the client that keeps it, then starts the client again.
    void kill_engine() {
        std::vector<uint32_t> pids = engine_pids();
        ASSERT_FALSE(pids.empty()) << "no engine to kill";
        for (uint32_t pid : pids) test::kill_process(pid);
        client.reset();
        for (int i = 0; i < 200 && !engine_pids().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        start_client();
    }
    // A pass to its end; how long it took.
    double finish_run() {
        auto t0 = Clock::now();
        auto r = run_or_snapshot({kCli, "backup-now", "--wait"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err << "engine log:\n" << log_tail();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // A command that must answer within two minutes. One that does not is
    // a hang, which happens rarely and only under load: before it is
    // killed, the threads of the command and of every engine process are
    // written into the result, with the engine's status, to tell where.
    test::Run run_or_snapshot(const std::vector<std::string>& argv) {
        test::Background command(argv);
        test::Run r;
        r.exit_code = command.wait(120000);
        r.err = command.err();
        if (r.exit_code != -1) return r;
        r.err +=
            "\n--- no answer within 120 s; threads of the command:\n" + threads_of(command.pid());
        for (uint32_t pid : engine_pids())
            r.err +=
                "--- threads of engine process " + std::to_string(pid) + ":\n" + threads_of(pid);
        auto status = run({kCli, "status"}, "", 10000);
        r.err +=
            "--- status now: " + std::to_string(status.exit_code) + "\n" + status.out + status.err;
        return r;
    }
    static std::string threads_of(uint32_t pid) {
        if (::access("/usr/bin/gdb", X_OK) != 0) return "(no gdb here)\n";
        auto r = run({"/usr/bin/gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex",
                      "thread apply all bt"},
                     "", 60000);
        std::string keep;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("#") || line.starts_with("Thread")) keep += line + "\n";
        return keep;
    }
    std::string log_tail() {
        std::string log = test::read_host(home.host() + "/.pellomar/engine.log");
        return log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    }
    std::vector<std::string> versions() {
        auto r = run({kCli, "versions", "E:"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::vector<std::string> out;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line))
            if (line.size() >= 19) out.push_back(line.substr(0, 19));
        return out;
    }
    void record_newest() {
        auto list = versions();
        ASSERT_FALSE(list.empty());
        expected[list.front()] = digest_of(data);
    }
    // Restores the data folder of a version and compares it.
    void check_version(const std::string& when) {
        std::string target = work.host() + "/restored";
        fs::remove_all(target);
        auto r = run({kCli, "restore", "E:", "--at", when, data, target}, "", 120000);
        ASSERT_EQ(r.exit_code, 0) << when << ": " << r.out << r.err;
        EXPECT_EQ(digest_of(target), expected[when])
            << "version " << when << " does not restore exactly";
    }
    void check_device() {
        auto listed = versions();
        for (const auto& [when, _] : expected)
            EXPECT_NE(std::find(listed.begin(), listed.end(), when), listed.end())
                << "version " << when << " lost";
        for (const auto& [when, _] : expected) check_version(when);
        auto check = run({kEngine, "console", "autocheck", "E:\\"}, "", 300000);
        EXPECT_EQ(check.exit_code, 0) << check.err.substr(0, 2000);
        EXPECT_EQ(check.err.find("error"), std::string::npos) << check.err.substr(0, 2000);
        // No lock file may be left where the next write of its name would stop.
        for (const auto& e : fs::recursive_directory_iterator(stick))
            if (e.path().extension() == ".lock")
                EXPECT_NE(e.path().string().find("/objects/"), std::string::npos) << e.path();
    }
    // Waits for the next second: versions are told apart by their second.
    void next_second() {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 - ms + 20));
    }

    test::TempDir work, home;
    std::string stick, data, session;
    std::unique_ptr<test::Background> client;
    std::mt19937 rng;
    std::map<std::string, Digest> expected;
};

TEST_F(Crash, KilledBackupRunsLoseNothing) {
    const int kills = env_int("PELLOMAR_CRASH_KILLS", 12);
    double run_seconds = 0.5;
    std::uniform_real_distribution<double> moment(0.0, 1.0);
    for (int k = 0; k < kills; ++k) {
        change_the_tree();
        next_second();
        std::vector<std::string> before = versions();
        auto asked = run({kCli, "backup-now"});
        ASSERT_EQ(asked.exit_code, 0) << asked.err;
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(rng) * run_seconds));
        kill_engine();
        run_seconds = std::max(0.2, finish_run());
        auto after = versions();
        for (const std::string& v : before)
            ASSERT_NE(std::find(after.begin(), after.end(), v), after.end())
                << "kill " << k << ": version " << v << " lost";
        record_newest();
        check_version(after.front());
        if (expected.size() > 1) {  // and one earlier version, by turns
            auto it = std::next(expected.begin(), static_cast<long>(k % (expected.size() - 1)));
            check_version(it->first);
        }
        if (HasFatalFailure()) return;
    }
    check_device();
}

// Kills where lost requests showed: during short incremental passes (a few
// tenths of a second), after which single commands run with no client in
// between; and of only the newest engine process, a second start in the
// middle of handing its client over, while the engine lives on. Every
// command must answer.
TEST_F(Crash, KillsDuringShortPassesAndHandOversLeaveEveryCommandAnswered) {
    const int kills = std::max(4, env_int("PELLOMAR_CRASH_KILLS", 12) / 2);
    std::uniform_real_distribution<double> moment(0.0, 0.3);
    auto answers = [&](std::vector<std::string> argv, const char* when, int k) {
        auto r = run_or_snapshot(argv);
        EXPECT_EQ(r.exit_code, 0) << "kill " << k << ", " << when << ": " << argv[1]
                                  << " did not answer: " << r.out << r.err << "engine log:\n"
                                  << log_tail();
        return r;
    };
    for (int k = 0; k < kills && !HasFailure(); ++k) {
        // A small change: the pass that stores it lasts a few tenths.
        for (int i = 0; i < 3; ++i)
            write(small_name(static_cast<int>(rng() % 150)), small_content());
        next_second();
        ASSERT_EQ(run({kCli, "backup-now"}).exit_code, 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(rng)));
        if (k % 2 == 0) {
            // Everything killed, then commands one by one, no client between.
            for (uint32_t pid : engine_pids()) test::kill_process(pid);
            client.reset();
            answers({kCli, "status"}, "after a kill during a pass", k);
            answers({kCli, "versions", "E:"}, "after a kill during a pass", k);
            answers({kCli, "backup-now", "--wait"}, "after a kill during a pass", k);
            start_client();
        } else {
            // Only the newest engine process: a command's engine start that
            // is handing its client over to the engine, which lives on.
            std::vector<uint32_t> before = engine_pids();
            test::Background command({kCli, "versions", "E:"});
            uint32_t second = 0;
            auto deadline = Clock::now() + std::chrono::seconds(5);
            while (!second && Clock::now() < deadline) {
                for (uint32_t p : engine_pids())
                    if (std::find(before.begin(), before.end(), p) == before.end()) second = p;
                if (!second) std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<int>(moment(rng) * 3000)));
            if (second) test::kill_process(second);
            EXPECT_EQ(command.wait(120000), 0)
                << "kill " << k
                << ": the command whose engine start was killed did not answer: " << command.err();
            answers({kCli, "status"}, "after a killed hand-over", k);
            answers({kCli, "backup-now", "--wait"}, "after a killed hand-over", k);
        }
        record_newest();
        auto listed = versions();
        ASSERT_FALSE(listed.empty()) << "kill " << k << ": no version listed";
        check_version(listed.front());
    }
    check_device();
}

TEST_F(Crash, KilledChecksAfterARemovedVersionKeepTheOthers) {
    for (int i = 0; i < 4; ++i) {
        change_the_tree();
        next_second();
        finish_run();
        record_newest();
    }
    std::uniform_real_distribution<double> moment(0.0, 0.4);
    for (int k = 0; k < 3; ++k) {
        // The oldest version but the first goes; the pass after it checks the
        // device and frees what only that version used.
        auto gone = std::next(expected.begin());
        auto r = run({kCli, "delete-version", "E:", gone->first});
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        expected.erase(gone);
        ASSERT_EQ(run({kCli, "backup-now"}).exit_code, 0);
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(rng)));
        kill_engine();
        finish_run();
        check_device();
        if (HasFatalFailure()) return;
    }
}

TEST_F(Crash, KilledPasswordChangesLeaveOneWorkingPassword) {
    std::string current;  // none yet
    std::uniform_real_distribution<double> moment(0.0, 0.05);
    for (int k = 0; k < 4; ++k) {
        std::string next = "pw" + std::to_string(k);
        // passwd reads the current password, the new one and it again.
        std::string input = current + "\n" + next + "\n" + next + "\n";
        std::thread changer([&] { run({kCli, "passwd", "E:"}, input, 60000); });
        std::this_thread::sleep_for(std::chrono::duration<double>(moment(rng)));
        kill_engine();
        changer.join();
        // Exactly one of the two passwords opens the device now.
        bool now_next = run({kCli, "unlock", "E:"}, next + "\n").exit_code == 0;
        bool still_current =
            !now_next &&
            (current.empty() ? run({kCli, "devices"}).out.find("password: no") != std::string::npos
                             : run({kCli, "unlock", "E:"}, current + "\n").exit_code == 0);
        ASSERT_TRUE(now_next || still_current)
            << "kill " << k << ": neither password opens the device";
        if (now_next) current = next;
        for (const auto& [when, _] : expected) check_version(when);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace pm
