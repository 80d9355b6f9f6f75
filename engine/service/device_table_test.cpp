// The device table and the commands that read it, in-process: a real device
// on a folder-backed drive, real threads.
#include "engine/service/device_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "engine/backup/backup.h"
#include "engine/json/json_get.h"
#include "engine/service/command_server.h"
#include "engine/service/device_watch.h"
#include "engine/store/keys.h"
#include "engine/store/repository.h"
#include "tests/support/backup_env.h"

namespace pm {
namespace {

constexpr int kDriveE = 4;

// A table of this test's own in place of the engine's, with drive E: holding
// a device.
class DeviceTable : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = g_devices;
        g_devices = ktable_create(2, 26, 1024, [](void* v) {
            auto* repo = static_cast<repository*>(v);
            close_repository(*repo);
            delete repo;
        });
        repository repo;
        ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
        close_repository(repo);
    }
    void TearDown() override {
        ktable_destroy(g_devices, nullptr);
        ktable_run_deferred();
        g_devices = saved_;
        g_progress.storing = 0;
    }
    test::DeviceEnv env;

  private:
    KTable* saved_ = nullptr;
};

// Threads that all miss the device at once open it once: the second handle
// would keep an index and an object registry of its own.
TEST_F(DeviceTable, ThreadsOpeningADeviceAtOnceGetOneHandle) {
    constexpr int kThreads = 8;
    std::vector<DevicePin> got(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            got[static_cast<size_t>(i)] = device_get(kDriveE);
        });
    for (std::thread& t : threads) t.join();
    for (const DevicePin& r : got) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r.get(), got[0].get());
    }
    // Every pin is still held: a replaced handle would still be counted.
    EXPECT_EQ(ktable_stats(g_devices).total, 1u);
    EXPECT_EQ(ktable_stats(g_devices).pins, static_cast<size_t>(kThreads));
    got.clear();
    EXPECT_EQ(ktable_stats(g_devices).pins, 0u);
    EXPECT_FALSE(device_get(kDriveE + 1));  // F: holds no device
}

// The status reply's progress for runs of millions of files, and for
// counters read while a new run resets them.
TEST_F(DeviceTable, StatusProgressStaysWithinItsRange) {
    ASSERT_TRUE(device_get(kDriveE));  // a device is connected
    struct Case {
        int to_process, stored, unchanged, failed;
        int32_t per_mille;
        const char16_t* message;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1000, u"正在备份(完成100.0%)"},
        {9, 4, 0, 0, 500, u"正在备份(完成50.0%)"},
        {3'000'000, 1'000'000, 500'000, 0, 500, u"正在备份(完成50.0%)"},
        {2'000'000'000, 2'000'000'000, 0, 0, 1000, u"正在备份(完成100.0%)"},
        {5'000'000, 2'000'000, 1'000'000, 1'000'000, 800, u"正在备份(完成80.0%)"},
        // A new run has reset the total but not yet the counters.
        {0, 3'000'000, 0, 0, 1000, u"正在备份(完成100.0%)"},
    };
    g_progress.storing = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to_process);
        g_progress.to_process = c.to_process;
        g_progress.stored = c.stored;
        g_progress.unchanged = c.unchanged;
        g_progress.failed = c.failed;
        json::Ref reply = run_command(CMD_STATUS, json::object().get());
        int32_t code = 0, per_mille = -1;
        ASSERT_EQ(json_get_int(reply.get(), "code", &code), 0);
        EXPECT_EQ(code, 1);
        ASSERT_EQ(json_get_int(reply.get(), "progress", &per_mille), 0);
        EXPECT_EQ(per_mille, c.per_mille);
        EXPECT_EQ(json_get_wstr(reply.get(), "progress_message", 100).value_or(u""), c.message);
    }
}

// The status reply's device number: the same while nothing changes, another
// after each change a client's device list would show (a device opened,
// unlocked, re-keyed, marked for deletion, gone), so a client that lists the
// devices only when it moves misses none of them.
TEST_F(DeviceTable, TheStatusDeviceNumberMovesWithEachChangeOfTheDevices) {
    auto number = [] {
        json::Ref reply = run_command(CMD_STATUS, json::object().get());
        int32_t n = 0;
        EXPECT_EQ(json_get_int(reply.get(), "devices", &n), 0);
        return n;
    };
    auto on_e = [](int cmd, bool save = false) {
        json::Ref request = json::object();
        json::object_add(request.get(), "root", json::wstring(u"/E/"));
        if (save) json::object_add(request.get(), "save", json::integer(0));
        json::Ref reply = run_command(cmd, request.get());
        int32_t code = -1;
        EXPECT_EQ(json_get_int(reply.get(), "code", &code), 0) << cmd;
        EXPECT_EQ(code, 0) << cmd;
    };
    const std::string away = env.stick() + "-away";
    const struct {
        const char* change;
        std::function<void()> make;
    } steps[] = {
        {"opened", [] { ASSERT_TRUE(device_get(kDriveE)); }},
        {"unlocked", [&] { on_e(CMD_UNLOCK, true); }},
        {"re-keyed", [&] { on_e(CMD_CHANGE_PASSWD); }},
        {"marked for deletion", [&] { on_e(CMD_DELETE_DEVICE); }},
        {"gone",
         [&] {
             std::filesystem::rename(env.stick(), away);
             device_scan();
             std::filesystem::rename(away, env.stick());
         }},
    };
    int seen = number();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        EXPECT_EQ(number(), seen) << "nothing changed";
        step.make();
        const int now = number();
        EXPECT_NE(now, seen);
        seen = now;
    }
    ktable_run_deferred();
}

// The device list is read while a backup run measures the volume and a
// password change rewrites the keys, and keys are decrypted meanwhile: all
// of it under the device's lock (ThreadSanitizer sees any read outside).
TEST_F(DeviceTable, ListingWhileTheDeviceIsMeasuredAndRekeyed) {
    DevicePin repo = device_get(kDriveE);
    ASSERT_TRUE(repo);
    std::atomic<bool> done{false};
    std::atomic<int> bad_listings{0}, failed_decryptions{0};
    std::thread lister([&] {
        while (!done) {
            json::Ref list = run_command(CMD_LIST_DEVICES, json::object().get());
            const json::Value* d = json::array_at(list.get(), 0);
            int64_t free_size = 0;
            int32_t has_passwd = -1;
            if (json::array_length(list.get()) != 1 ||
                json_get_int64(d, "free_size", &free_size) != 0 ||
                json_get_int(d, "has_passwd", &has_passwd) != 0 || free_size <= 0 ||
                has_passwd != 0)
                ++bad_listings;
        }
    });
    std::thread reader([&] {
        while (!done)
            if (decrypt_keys(*repo, nullptr, kFlagReadKey, true) != 0) ++failed_decryptions;
    });
    for (int i = 0; i < 20; ++i) {
        EXPECT_GT(refresh_free_space(*repo), 0u);
        EXPECT_EQ(change_password(*repo, nullptr, nullptr), 0);
    }
    done = true;
    lister.join();
    reader.join();
    EXPECT_EQ(bad_listings.load(), 0);
    EXPECT_EQ(failed_decryptions.load(), 0);
    EXPECT_GT(volume_space(*repo).total, 0u);
    EXPECT_EQ(repository_version(*repo), kRepositoryVersion);
}

}  // namespace
}  // namespace pm
