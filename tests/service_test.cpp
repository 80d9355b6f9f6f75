// The engine as a service: the real PellomarEngine, talked to over real IPC
// from this process, with its own profile, drives and session.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/ipc/client.h"
#include "engine/ipc/ipc.h"
#include "engine/json/json_get.h"
#include "engine/service/command_server.h"
#include "engine/store/repository.h"
#include "platform/unicode.h"
#include "tests/support/backup_env.h"
#include "tests/support/environment.h"
#include "tests/support/process.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::Background;

const std::string kEngine = pm::test::program(PELLOMAR_ENGINE);

class Service : public testing::Test {
  protected:
    void SetUp() override {
        // A client process keeps its session's port registry for its life,
        // and a new engine cannot make the registry while one exists: every
        // test here needs a process of its own, as ctest runs them.
        static int tests_in_this_process = 0;
        if (++tests_in_this_process > 1)
            GTEST_SKIP() << "run each Service test in a process of its own (ctest does)";
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        fs::create_directories(stick);
        fs::create_directories(data);
        test::enter_world("svc-" + std::to_string(getpid()), home.host(), stick);
        client_proc = std::make_unique<Background>(test::idle_program());
        engine = std::make_unique<Background>(
            std::vector<std::string>{kEngine, "-ui_pid", std::to_string(client_proc->pid())});
        // The engine binds port 1 shortly after it starts.
        for (int i = 0; i < 100 && !cli; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            testing::internal::CaptureStderr();
            cli = EngineClient::connect();
            testing::internal::GetCapturedStderr();
        }
        ASSERT_TRUE(cli);
    }
    void TearDown() override {
        cli.reset();
        engine.reset();
        client_proc.reset();
        pm::test::unset_env("PELLOMAR_DRIVES");
    }
    json::Ref ask(int cmdid, std::initializer_list<std::pair<const char*, json::Ref>> keys = {}) {
        json::Ref req = json::object();
        json::object_add(req.get(), "cmdid", json::integer(cmdid));
        for (auto& [k, v] : keys) json::object_add(req.get(), k, v);
        return cli->request(req.get());
    }
    static int code_of(const json::Ref& r) {
        int32_t c = -99;
        json_get_int(r.get(), "code", &c);
        return c;
    }
    int versions() {
        json::Ref r = ask(CMD_LIST_COMMITS, {{"root", json::wstring(u"/E/")},
                                             {"timeBegin", json::integer(0)},
                                             {"timeEnd", json::integer(0)}});
        if (code_of(r) != 0) return -1;
        return static_cast<int>(json::array_length(json::object_get(r.get(), "commit").get()));
    }
    bool wait_for_versions(int n, int seconds = 30) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (versions() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    test::TempDir work, home;
    std::string stick, data;
    std::unique_ptr<Background> client_proc, engine;
    std::unique_ptr<EngineClient> cli;
};

TEST_F(Service, StatusDevicesBackupAndRestore) {
    json::Ref s = ask(CMD_STATUS);
    EXPECT_EQ(code_of(s), -1);
    EXPECT_EQ(*json::as_wstring(json::object_get(s.get(), "summary").get()),
              u"沛洛备份：备份设备未连接");
    EXPECT_FALSE(json::object_get(s.get(), "progress"));
    EXPECT_EQ(json::array_length(ask(CMD_LIST_DEVICES).get()), 0u);

    // Subscribed first: the pass the new device asks for must not make a
    // version of nothing before the subscription arrives.
    test::put_file(data + "/docs/a.txt", "alpha");
    test::put_file(data + "/docs/b.txt", "beta");
    test::age(data);
    EXPECT_EQ(code_of(ask(CMD_SUBSCRIBE, {{"local_path", json::wstring(test::engine_path(data))}})),
              0);
    EXPECT_EQ(code_of(ask(CMD_CREATE_DEVICE, {{"root", json::wstring(u"/E/")}})), 0);
    EXPECT_EQ(code_of(ask(CMD_CREATE_DEVICE, {{"root", json::wstring(u"/E/")}})), -1);
    EXPECT_EQ(code_of(ask(CMD_BACKUP_NOW)), 0);
    ASSERT_TRUE(wait_for_versions(1));

    json::Ref devices = ask(CMD_LIST_DEVICES);
    ASSERT_EQ(json::array_length(devices.get()), 1u);
    EXPECT_EQ(*json::as_wstring(json::object_get(json::array_at(devices.get(), 0), "path").get()),
              u"E:\\");

    // The notice of the run is delivered once.
    json::Ref first = ask(CMD_STATUS), second = ask(CMD_STATUS);
    EXPECT_EQ(code_of(first), 0);
    EXPECT_TRUE(json::object_get(first.get(), "bubble_message"));
    EXPECT_FALSE(json::object_get(second.get(), "bubble_message"));

    // Browse and restore through the protocol.
    json::Ref log = ask(CMD_LIST_COMMITS, {{"root", json::wstring(u"/E/")},
                                           {"timeBegin", json::integer(0)},
                                           {"timeEnd", json::integer(0)}});
    FID tree, commit;
    const json::Value* v0 = json::array_at(json::object_get(log.get(), "commit").get(), 0);
    ASSERT_EQ(json_get_bin(v0, "tree_fid", tree.b.data(), 24), 0);
    ASSERT_EQ(json_get_bin(v0, "commit_fid", commit.b.data(), 24), 0);
    json::Ref entry =
        ask(CMD_LOOKUP_PATH, {{"root", json::wstring(u"/E/")},
                              {"fid", json::bytes(tree.b.data(), 24)},
                              {"path", json::wstring(test::engine_path(data + "/docs"))}});
    FID docs;
    ASSERT_EQ(json_get_bin(entry.get(), "fid", docs.b.data(), 24), 0);
    json::Ref listing = ask(
        CMD_LIST_TREE, {{"root", json::wstring(u"/E/")}, {"fid", json::bytes(docs.b.data(), 24)}});
    EXPECT_EQ(code_of(listing), 0);
    EXPECT_EQ(json::array_length(json::object_get(listing.get(), "tree").get()), 2u);
    std::string target = work.host() + "/restored";
    EXPECT_EQ(code_of(ask(CMD_CHECKOUT, {{"root", json::wstring(u"/E/")},
                                         {"fid", json::bytes(docs.b.data(), 24)},
                                         {"path", json::wstring(test::engine_path(target))}})),
              0);
    EXPECT_EQ(test::snapshot(target), test::snapshot(data + "/docs"));

    // The head cannot be removed; a lower-case root names no device.
    EXPECT_EQ(code_of(ask(CMD_REMOVE_COMMIT, {{"root", json::wstring(u"/E/")},
                                              {"commit_fid", json::bytes(commit.b.data(), 24)}})),
              -1);
    EXPECT_EQ(code_of(ask(CMD_CHECKOUT, {{"root", json::wstring(u"/e/")},
                                         {"fid", json::bytes(docs.b.data(), 24)},
                                         {"path", json::wstring(test::engine_path(target))}})),
              -1);
    json::Ref st = ask(CMD_PATH_STAT, {{"local_path", json::wstring(u"/C/x")}});
    EXPECT_EQ(json::as_int(json::object_get(st.get(), "stat").get()), 1);
}

TEST_F(Service, ProgressDuringALargeFileAndAnUnpluggedDevice) {
    ASSERT_EQ(code_of(ask(CMD_CREATE_DEVICE, {{"root", json::wstring(u"/E/")}})), 0);
    std::string big(48 << 20, '\0');
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>(i >> 12);
    test::put_file(data + "/big.bin", big);
    test::age(data);
    ASSERT_EQ(code_of(ask(CMD_SUBSCRIBE, {{"local_path", json::wstring(test::engine_path(data))}})),
              0);
    ASSERT_EQ(code_of(ask(CMD_BACKUP_NOW)), 0);
    bool saw_progress = false;
    for (int i = 0; i < 600 && !saw_progress; ++i) {
        json::Ref s = ask(CMD_STATUS);
        if (code_of(s) == 1) {
            EXPECT_EQ(*json::as_wstring(json::object_get(s.get(), "summary").get()),
                      u"沛洛备份：正在执行备份...");
            int progress = json::as_int(json::object_get(s.get(), "progress").get());
            EXPECT_GE(progress, 0);
            EXPECT_LE(progress, 1000);
            json::Ref file = json::object_get(s.get(), "file_processing");
            if (file) {
                EXPECT_EQ(*json::as_wstring(file.get()), test::engine_path(data + "/big.bin"));
                saw_progress = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(saw_progress);
    ASSERT_TRUE(wait_for_versions(1, 120));

    // Unplugged: the folder goes; a requested pass scans and drops it.
    fs::rename(stick, work.host() + "/pulled");
    ASSERT_EQ(code_of(ask(CMD_BACKUP_NOW)), 0);
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = json::array_length(ask(CMD_LIST_DEVICES).get()) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(code_of(ask(CMD_STATUS)), -1);

    // Plugged in again: the next scan opens it.
    fs::rename(work.host() + "/pulled", stick);
    ASSERT_EQ(code_of(ask(CMD_BACKUP_NOW)), 0);
    bool back = false;
    for (int i = 0; i < 100 && !back; ++i) {
        back = json::array_length(ask(CMD_LIST_DEVICES).get()) == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(back);
}

// The request worker lists, browses and restores a device while a backup
// pass stores into it and status is polled, then the device goes while
// requests keep coming. Built with ThreadSanitizer (the tsan preset), the
// engine must report no race; always, it must stay up and answer.
TEST_F(Service, RequestsDuringABackupPassAndAVanishingDevice) {
    ASSERT_EQ(code_of(ask(CMD_CREATE_DEVICE, {{"root", json::wstring(u"/E/")}})), 0);
    for (int i = 0; i < 120; ++i)
        test::put_file(data + "/f/" + std::to_string(i),
                       std::string(20000 + i, static_cast<char>('a' + i % 26)));
    test::put_file(data + "/big", std::string(5 << 20, 'B'));
    test::age(data);
    ASSERT_EQ(code_of(ask(CMD_SUBSCRIBE, {{"local_path", json::wstring(test::engine_path(data))}})),
              0);
    int first = json::as_int(json::object_get(ask(CMD_BACKUP_NOW).get(), "pass").get());
    for (int i = 0;
         i < 1200 && json::as_int(json::object_get(ask(CMD_STATUS).get(), "pass").get()) < first;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int made = versions();

    // A second pass with everything changed, and the worker busy meanwhile.
    for (int i = 0; i < 120; ++i)
        test::put_file(data + "/f/" + std::to_string(i),
                       std::string(21000 + i, static_cast<char>('A' + i % 26)));
    test::age(data);
    int pass = json::as_int(json::object_get(ask(CMD_BACKUP_NOW).get(), "pass").get());
    std::string target = work.host() + "/restored";
    int rounds = 0;
    while (json::as_int(json::object_get(ask(CMD_STATUS).get(), "pass").get()) < pass &&
           rounds < 2000) {
        ++rounds;
        json::Ref log = ask(CMD_LIST_COMMITS, {{"root", json::wstring(u"/E/")},
                                               {"timeBegin", json::integer(0)},
                                               {"timeEnd", json::integer(0)}});
        const json::Value* v = json::array_at(json::object_get(log.get(), "commit").get(), 0);
        FID tree;
        ASSERT_EQ(json_get_bin(v, "tree_fid", tree.b.data(), 24), 0);
        json::Ref entry =
            ask(CMD_LOOKUP_PATH, {{"root", json::wstring(u"/E/")},
                                  {"fid", json::bytes(tree.b.data(), 24)},
                                  {"path", json::wstring(test::engine_path(data + "/f"))}});
        FID folder;
        ASSERT_EQ(json_get_bin(entry.get(), "fid", folder.b.data(), 24), 0);
        EXPECT_EQ(code_of(ask(CMD_LIST_TREE, {{"root", json::wstring(u"/E/")},
                                              {"fid", json::bytes(folder.b.data(), 24)}})),
                  0);
        EXPECT_EQ(code_of(ask(CMD_CHECKOUT, {{"root", json::wstring(u"/E/")},
                                             {"fid", json::bytes(folder.b.data(), 24)},
                                             {"path", json::wstring(test::engine_path(target))}})),
                  0);
    }
    EXPECT_GT(rounds, 0);
    ASSERT_TRUE(wait_for_versions(made + 1, 120));

    // The stick goes while listings keep coming; the next scan drops it.
    fs::rename(stick, work.host() + "/pulled");
    ask(CMD_BACKUP_NOW);
    for (int i = 0; i < 50; ++i) {
        ask(CMD_LIST_COMMITS, {{"root", json::wstring(u"/E/")},
                               {"timeBegin", json::integer(0)},
                               {"timeEnd", json::integer(0)}});
        ask(CMD_LIST_DEVICES);
    }
    EXPECT_EQ(code_of(ask(CMD_STATUS)), -1);
    std::string log = test::read_host(home.host() + "/.pellomar/engine.log") + engine->err();
    EXPECT_EQ(log.find("ThreadSanitizer"), std::string::npos) << log.substr(0, 20000);
}

// The engine killed while its clients live: they keep the port registry,
// and a new engine takes it over with their ports instead of refusing to
// start, so the same client is served again.
TEST_F(Service, ANewEngineServesTheClientsOfAKilledOne) {
    ASSERT_EQ(code_of(ask(CMD_STATUS)), -1);
    engine->kill_hard();
    engine = std::make_unique<Background>(
        std::vector<std::string>{kEngine, "-ui_pid", std::to_string(client_proc->pid())});
    // A request the dead engine never read is lost: ask again until the new
    // one answers.
    json::Ref req = json::object();
    json::object_add(req.get(), "cmdid", json::integer(CMD_STATUS));
    json::Ref s;
    for (int i = 0; i < 20 && !s; ++i) {
        testing::internal::CaptureStderr();
        s = cli->request(req.get(), true, 1000);
        testing::internal::GetCapturedStderr();
    }
    ASSERT_TRUE(s) << engine->err();
    EXPECT_EQ(code_of(s), -1);
    EXPECT_EQ(engine->wait(300), -1) << "the new engine ended: " << engine->err();
}

TEST_F(Service, AForeignDeviceIsBrowsedButNeverErased) {
    // Made by another host (another profile) before this engine saw it.
    test::TempDir other;
    pm::test::set_env("HOME", other.host());
    pm::test::set_env("USERPROFILE", other.host());
    {
        repository repo;
        ASSERT_EQ(create_repository(repo, u"E:/", nullptr), 0);
    }
    pm::test::set_env("HOME", home.host());
    pm::test::set_env("USERPROFILE", home.host());
    auto untouched = test::snapshot(stick);
    EXPECT_EQ(code_of(ask(CMD_DELETE_DEVICE, {{"root", json::wstring(u"/E/")}})),
              -1);  // it will not be erased
    json::Ref s = ask(CMD_STATUS);
    EXPECT_NE(
        plat::narrow(json_get_wstr(s.get(), "bubble_message").value_or(u"")).find("不是由本机创建"),
        std::string::npos);
    int pass = json::as_int(json::object_get(ask(CMD_BACKUP_NOW).get(), "pass").get());
    while (json::as_int(json::object_get(ask(CMD_STATUS).get(), "pass").get()) < pass)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(fs::exists(stick + "/Pellomar.Backup/volminf.tovu"));
    EXPECT_EQ(test::snapshot(stick), untouched) << "a device of another host was written to";
    // Browsing works; the zero FID lists as an empty folder.
    json::Ref t = ask(CMD_LIST_TREE, {{"root", json::wstring(u"/E/")},
                                      {"fid", json::bytes(kZeroFid.b.data(), 24)}});
    EXPECT_EQ(code_of(t), 0);
    EXPECT_EQ(json::array_length(json::object_get(t.get(), "tree").get()), 0u);
}

TEST_F(Service, BadRequestsGetNoReplyAndDoNotBlock) {
    // Sent without waiting: unknown command, missing keys, and malformed text.
    for (int cmdid : {99, CMD_CHECKOUT, CMD_LIST_COMMITS, CMD_NOP}) {
        json::Ref req = json::object();
        json::object_add(req.get(), "cmdid", json::integer(cmdid));
        ASSERT_TRUE(cli->request(req.get(), false));
    }
    json::Ref junk = json::string("{ not json");
    cli->request(junk.get(), false);
    auto t0 = std::chrono::steady_clock::now();
    json::Ref s = ask(CMD_STATUS);
    EXPECT_TRUE(s);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    json::Ref empty = ask(CMD_LOOKUP_PATH, {{"root", json::wstring(u"/Q/")},
                                            {"fid", json::bytes("012345678901234567890123", 24)},
                                            {"path", json::wstring(u"/x")}});
    EXPECT_TRUE(json::members(empty.get()).empty());
    // On a present device, a path the lookup cannot take is answered as not
    // found: a client waiting for the reply is never left hanging.
    ASSERT_EQ(code_of(ask(CMD_CREATE_DEVICE, {{"root", json::wstring(u"/E/")}})), 0);
    json::Ref relative = ask(CMD_LOOKUP_PATH, {{"root", json::wstring(u"/E/")},
                                               {"fid", json::bytes("012345678901234567890123", 24)},
                                               {"path", json::wstring(u"x")}});
    ASSERT_TRUE(relative);
    EXPECT_TRUE(json::members(relative.get()).empty());
}

TEST_F(Service, ASecondStartHandsItsClientOver) {
    Background other(test::idle_program());
    auto r = test::run({kEngine, "-ui_pid", std::to_string(other.pid())});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The engine now lives for both: the first client ending is not enough.
    client_proc->kill_hard();
    EXPECT_EQ(engine->wait(7000), -1);
    other.kill_hard();
    cli.reset();
    EXPECT_EQ(engine->wait(15000), 0);
}

}  // namespace
}  // namespace pm
