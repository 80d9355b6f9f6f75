// Backups onto devices that fill up or vanish in the middle of a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "engine/backup/backup.h"
#include "engine/backup/checkout.h"
#include "engine/backup/subscription.h"
#include "engine/base/random.h"
#include "engine/json/json_get.h"
#include "engine/store/commit.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/file.h"
#include "engine/store/fsck.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"
#include "tests/support/backup_env.h"
#include "tests/support/environment.h"
#include "tests/support/mount.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::snapshot;

std::string random_bytes_of(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((seed = seed * 1664525 + 1013904223) >> 24);
    return s;
}

class Devices : public testing::Test {
  protected:
    void SetUp() override {
        subscriptions_reset();
        reset_space_warning();
        test::enter_world("dev-" + std::to_string(getpid()), home.host(), "");
        stick = work.host() + "/stick";
        data = work.host() + "/data";
        fs::create_directories(stick);
        fs::create_directories(data);
    }
    void TearDown() override {
        plat::fs::set_fault_hook(nullptr);
        if (mounted) test::detach_mount(stick);
        pm::test::unset_env("PELLOMAR_DRIVES");
        subscriptions_reset();
    }
    // A 4.6 MB tmpfs as the stick; false where the machine cannot mount.
    bool mount_small_stick() {
        mounted = test::mount_tmpfs(stick, "4600k");
        return mounted;
    }
    void map_stick() { pm::test::set_env("PELLOMAR_DRIVES", "E=" + stick); }
    void subscribe() {
        std::u16string p = test::engine_path(data);
        ASSERT_EQ(add_subscription(p, p), 0);
    }
    std::map<std::string, std::string> restore_head(const std::string& into) {
        FID h;
        EXPECT_EQ(read_head(repo, &h), 0);
        commit_object* c = lookup_commit(repo, h);
        EXPECT_EQ(parse_object(repo, *c, parse_commit), 0);
        json::Ref e = lookup_path(repo, c->tree->fid, test::engine_path(data));
        FID f;
        EXPECT_EQ(json_get_bin(e.get(), "fid", f.b.data(), 24), 0);
        EXPECT_EQ(checkout_fid(repo, f, test::engine_path(work.host() + "/" + into)), 0);
        return snapshot(work.host() + "/" + into);
    }
    test::TempDir work, home;
    std::string stick, data;
    bool mounted = false;
    repository repo;
};

TEST_F(Devices, AFullDeviceKeepsWhatWasStored) {
    if (!mount_small_stick())
        GTEST_SKIP()
            << "cannot mount a size-limited tmpfs here (needs root): no full device to test";
    map_stick();
    ASSERT_EQ(create_repository(repo, u"E:/", nullptr), 0);
    for (int i = 0; i < 8; ++i)
        put_file(data + "/f" + std::to_string(i),
                 random_bytes_of(1 << 20, static_cast<uint32_t>(i)));
    test::age(data);
    subscribe();

    testing::internal::CaptureStderr();
    EXPECT_EQ(backup_device(repo), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: insufficient space"), std::string::npos) << err;
    EXPECT_NE(err.find("message: 沛洛备份 - 存储空间不足: 存储空间不足："), std::string::npos)
        << err;
    int stored = g_progress.stored.load();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 8);

    // The version holds exactly what fit, byte for byte.
    auto restored = restore_head("r1");
    EXPECT_EQ(restored.size(), static_cast<size_t>(stored));
    auto local = snapshot(data);
    for (const auto& [name, content] : restored) EXPECT_EQ(content, local[name]) << name;

    // Within the hour a second full run reports again without a second box.
    testing::internal::CaptureStderr();
    backup_device(repo);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("error: insufficient space"), std::string::npos);
    EXPECT_EQ(err.find("message: "), std::string::npos) << err;
}

// A full stick: removing an old version and checking the device frees its
// space, and the next run stores everything.
TEST_F(Devices, RemovingAVersionMakesRoomOnAFullDevice) {
    if (!mount_small_stick())
        GTEST_SKIP()
            << "cannot mount a size-limited tmpfs here (needs root): no full device to test";
    map_stick();
    ASSERT_EQ(create_repository(repo, u"E:/", nullptr), 0);
    for (int i = 0; i < 3; ++i)
        put_file(data + "/old" + std::to_string(i),
                 random_bytes_of(1 << 20, static_cast<uint32_t>(i)));
    test::age(data);
    subscribe();
    ASSERT_EQ(backup_device(repo), 0);
    FID first;
    ASSERT_EQ(read_head(repo, &first), 0);
    auto first_files = restore_head("r0");
    ASSERT_EQ(first_files.size(), 3u);

    // The old files go, new ones come: they do not all fit beside the first
    // version.
    for (int i = 0; i < 3; ++i) fs::remove(data + "/old" + std::to_string(i));
    for (int i = 0; i < 3; ++i)
        put_file(data + "/new" + std::to_string(i),
                 random_bytes_of(1 << 20, static_cast<uint32_t>(10 + i)));
    test::age(data);
    testing::internal::CaptureStderr();
    backup_device(repo);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(err.find("error: insufficient space"), std::string::npos) << err;
    ASSERT_LT(g_progress.stored.load(), 3);

    // The user removes the first version; the check frees its files.
    ASSERT_EQ(add_to_remove_list(repo, first), 0);
    ASSERT_EQ(save_remove_list(repo), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(fsck(repo), 0);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(backup_device(repo), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("insufficient space"), std::string::npos) << err;
    EXPECT_EQ(restore_head("r1"), snapshot(data));
}

// A real stick pulled in the middle of a run: an ext4 image detached lazily
// while objects are being written.
std::string g_detach;
std::atomic<int> g_detach_after;  // counted down by the store workers

TEST_F(Devices, ALazilyUnmountedStickEndsTheRunOffline) {
    test::TempDir images;
    test::MountedImage image("ext4", images.host(), 32);
    if (!image.mount_at(stick)) GTEST_SKIP() << image.skip_reason();
    map_stick();
    ASSERT_EQ(create_repository(repo, u"E:/", nullptr), 0);
    put_file(data + "/first", "first version");
    test::age(data);
    subscribe();
    ASSERT_EQ(backup_device(repo), 0);
    FID before;
    ASSERT_EQ(read_head(repo, &before), 0);

    for (int i = 0; i < 30; ++i)
        put_file(data + "/n" + std::to_string(i), random_bytes_of(60000, static_cast<uint32_t>(i)));
    put_file(data + "/big", random_bytes_of(kBlockLength * 2 + 5, 99));
    test::age(data);
    g_detach = stick;
    g_detach_after = 12;
    plat::fs::set_fault_hook([](plat::fs::Op op) {
        if (op == plat::fs::Op::write && g_detach_after > 0 && --g_detach_after == 0)
            test::detach_mount(g_detach);
        return 0;
    });
    testing::internal::CaptureStderr();
    backup_device(repo);
    std::string err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_NE(err.find("error: offline"), std::string::npos) << err;

    // Plugged in again: the head is the old one and every object the index
    // names is there; the next run completes.
    ASSERT_TRUE(image.mount_at(stick));
    close_repository(repo);
    ASSERT_EQ(open_repository(repo, u"E:/", 0, nullptr), 0);
    FID after;
    ASSERT_EQ(read_head(repo, &after), 0);
    EXPECT_EQ(after, before);
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(restore_head("r"), snapshot(data));
}

// The usual format of USB sticks (no permissions, no hard links, times in
// coarse steps): two versions backed up and restored through the FUSE driver.
TEST_F(Devices, BackupAndRestoreOnExfat) {
    test::TempDir images;
    test::MountedImage image("exfat", images.host(), 32);
    if (!image.mount_at(stick)) GTEST_SKIP() << image.skip_reason();
    map_stick();
    ASSERT_EQ(create_repository(repo, u"E:/", nullptr), 0);
    put_file(data + "/文档/a.txt", "first");
    put_file(data + "/Big File.bin", random_bytes_of(kBlockLength + 777, 5));
    put_file(data + "/empty", "");
    fs::create_directories(data + "/empty folder");
    test::age(data);
    subscribe();
    ASSERT_EQ(backup_device(repo), 0);
    auto first = snapshot(data);
    EXPECT_EQ(restore_head("r1"), first);
    put_file(data + "/文档/a.txt", "second, longer");
    test::age(data);
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(restore_head("r2"), snapshot(data));
}

std::string g_unplug_from, g_unplug_to;
std::atomic<int> g_writes_left;  // counted down by the store workers

TEST_F(Devices, AVanishingDeviceEndsTheRunOffline) {
    map_stick();
    ASSERT_EQ(create_repository(repo, u"E:/", nullptr), 0);
    put_file(data + "/first", "first version");
    test::age(data);
    subscribe();
    ASSERT_EQ(backup_device(repo), 0);
    FID before;
    ASSERT_EQ(read_head(repo, &before), 0);

    for (int i = 0; i < 20; ++i)
        put_file(data + "/n" + std::to_string(i), random_bytes_of(50000, static_cast<uint32_t>(i)));
    test::age(data);
    g_unplug_from = stick;
    g_unplug_to = work.host() + "/pulled";
    g_writes_left = 5;
    // The stick is pulled while the fifth object is being written.
    plat::fs::set_fault_hook([](plat::fs::Op op) {
        if (op == plat::fs::Op::write && g_writes_left > 0 && --g_writes_left == 0)
            std::rename(g_unplug_from.c_str(), g_unplug_to.c_str());
        return 0;
    });
    testing::internal::CaptureStderr();
    backup_device(repo);
    std::string err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_NE(err.find("error: offline"), std::string::npos) << err;
    EXPECT_EQ(device_present(repo), -1);

    // Plugged in again: the head is the old one and names only objects that
    // are there; the next run completes.
    std::rename(g_unplug_to.c_str(), g_unplug_from.c_str());
    FID after;
    ASSERT_EQ(read_head(repo, &after), 0);
    EXPECT_EQ(after, before);
    close_repository(repo);
    ASSERT_EQ(open_repository(repo, u"E:/", 0, nullptr), 0);
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(restore_head("r"), snapshot(data));
}

}  // namespace
}  // namespace pm
