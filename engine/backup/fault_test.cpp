// Every file operation of a backup run and of a restore fails once, in turn
// (the way SQLite tests its I/O errors): each failure is reported, nothing
// crashes, and the device stays readable with its earlier versions intact.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "engine/backup/backup.h"
#include "engine/backup/checkout.h"
#include "engine/backup/subscription.h"
#include "engine/json/json_get.h"
#include "engine/store/commit.h"
#include "engine/store/file.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"
#include "tests/support/backup_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::snapshot;

// Storing and restoring run on worker threads too: everything the hook
// touches is atomic.
std::atomic<int> g_fail_at;
std::atomic<int> g_ops;
std::atomic<int> g_errno = EIO;

int fail_nth(plat::fs::Op) {
    return ++g_ops == g_fail_at ? g_errno.load() : 0;
}

class Faults : public testing::Test {
  protected:
    void SetUp() override {
        subscriptions_reset();
        ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
        data = local.host() + "/data";
        put_file(data + "/a.txt", "first");
        put_file(data + "/sub/b.txt", std::string(5000, 'b'));
        // Two blocks, stored and restored by different workers.
        put_file(data + "/sub/big.bin", std::string(kBlockLength + 100, 'g'));
        test::age(data);
        std::u16string p = test::engine_path(data);
        ASSERT_EQ(add_subscription(p, p), 0);
        ASSERT_EQ(save_subscriptions(), 0);
        ASSERT_EQ(backup_device(repo), 0);
        ASSERT_EQ(read_head(repo, &first), 0);
        first_state = snapshot(data);
    }
    void TearDown() override {
        plat::fs::set_fault_hook(nullptr);
        subscriptions_reset();
    }
    // The data folder of a version, restored into a fresh folder.
    std::map<std::string, std::string> restore(repository& r, const FID& commit,
                                               const std::string& into) {
        commit_object* c = lookup_commit(r, commit);
        if (!c || parse_object(r, *c, parse_commit) != 0) return {{"!", "unreadable commit"}};
        json::Ref e = lookup_path(r, c->tree->fid, test::engine_path(data));
        FID f;
        if (json_get_bin(e.get(), "fid", f.b.data(), 24) != 0) return {{"!", "no data folder"}};
        std::string target = local.host() + "/" + into;
        fs::remove_all(target);
        if (checkout_fid(r, f, test::engine_path(target)) != 0) return {{"!", "restore failed"}};
        return snapshot(target);
    }
    test::DeviceEnv env;
    test::TempDir local;
    std::string data;
    repository repo;
    FID first;
    std::map<std::string, std::string> first_state;
};

TEST_F(Faults, EveryStepOfABackupRunMayFail) {
    put_file(data + "/a.txt", "second, longer");
    put_file(data + "/new.txt", "new file");
    test::age(data);
    close_repository(repo);
    int walked = 0;
    // An input/output error, and a full disk.
    for (int err_kind : {EIO, ENOSPC})
        for (int n = 1; n < 2000; ++n, ++walked) {
            g_errno = err_kind;
            repository r;
            ASSERT_EQ(open_repository(r, test::DeviceEnv::root, 0, nullptr), 0);
            subscriptions_reset();
            g_fail_at = n;
            g_ops = 0;
            plat::fs::set_fault_hook(fail_nth);
            testing::internal::CaptureStderr();
            testing::internal::CaptureStdout();
            backup_device(r);
            testing::internal::GetCapturedStdout();
            std::string err = testing::internal::GetCapturedStderr();
            plat::fs::set_fault_hook(nullptr);
            bool hit = g_ops >= n;
            close_repository(r);

            // Whatever failed, the device opens, the first version restores as it
            // was, and a run without faults brings everything up to date.
            ASSERT_EQ(open_repository(r, test::DeviceEnv::root, 0, nullptr), 0) << "fault at " << n;
            ASSERT_EQ(restore(r, first, "r1"), first_state) << "fault at " << n << "\n" << err;
            subscriptions_reset();
            testing::internal::CaptureStderr();
            ASSERT_EQ(backup_device(r), 0) << "fault at " << n;
            testing::internal::GetCapturedStderr();
            FID head;
            ASSERT_EQ(read_head(r, &head), 0);
            ASSERT_EQ(restore(r, head, "r2"), snapshot(data)) << "fault at " << n << "\n" << err;
            close_repository(r);
            if (!hit) break;  // the run finished before the nth operation
        }
    EXPECT_GT(walked, 40);
    std::printf("faults injected into backup runs: %d\n", walked);
}

// A restore into a new folder may keep what it restored; over an existing
// file or folder it either puts the version in place or leaves what was there
// exactly as it was. Each target is alone in its own folder, whose snapshot
// also shows any temporary left behind.
// A write the device refuses for want of room stops the run as a full
// device, whatever free space a look afterwards finds (other workers'
// files removed meanwhile, rounding to the file system's blocks).
TEST_F(Faults, AWriteRefusedForRoomIsAFullDevice) {
    put_file(data + "/new.bin", std::string(3000, 'n'));
    test::age(data);
    plat::fs::set_fault_hook(
        [](plat::fs::Op op) { return op == plat::fs::Op::write ? ENOSPC : 0; });
    testing::internal::CaptureStderr();
    backup_device(repo);
    std::string err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_NE(err.find("error: insufficient space"), std::string::npos) << err;
}

TEST_F(Faults, EveryStepOfARestoreMayFail) {
    commit_object* c = lookup_commit(repo, first);
    ASSERT_TRUE(c && parse_object(repo, *c, parse_commit) == 0);
    auto fid_of = [&](const std::string& host) {
        FID f;
        json::Ref e = lookup_path(repo, c->tree->fid, test::engine_path(host));
        EXPECT_EQ(json_get_bin(e.get(), "fid", f.b.data(), 24), 0) << host;
        return f;
    };
    std::map<std::string, std::string> folder_version;
    for (const auto& [name, content] : first_state) folder_version["t/" + name] = content;
    struct Case {
        const char* what;
        FID fid;
        std::map<std::string, std::string> before, version;
    };
    const Case cases[] = {
        {"new folder", fid_of(data), {}, folder_version},
        {"existing folder",
         fid_of(data),
         {{"t/a.txt", "local"}, {"t/extra.txt", "only here"}, {"t/sub/b.txt", "b"}},
         folder_version},
        {"existing large file",
         fid_of(data + "/sub/big.bin"),
         {{"t", "old"}},
         {{"t", first_state["sub/big.bin"]}}},
    };
    int index = 0;
    for (const Case& k : cases) {
        std::string dir = local.host() + "/case" + std::to_string(index++);
        int walked = 0;
        for (int n = 1; n < 2000; ++n, ++walked) {
            fs::remove_all(dir);
            fs::create_directories(dir);
            for (const auto& [rel, content] : k.before) put_file(dir + "/" + rel, content);
            g_fail_at = n;
            g_ops = 0;
            plat::fs::set_fault_hook(fail_nth);
            testing::internal::CaptureStderr();
            int failed = 0;
            int r = checkout_fid(repo, k.fid, test::engine_path(dir + "/t"), &failed);
            std::string err = testing::internal::GetCapturedStderr();
            plat::fs::set_fault_hook(nullptr);
            bool hit = g_ops >= n;
            auto got = snapshot(dir);
            if (r == 0) {
                EXPECT_EQ(got, k.version) << k.what << ", fault at " << n << "\n" << err;
            } else if (!k.before.empty()) {
                EXPECT_EQ(got, k.before) << k.what << ", fault at " << n << "\n" << err;
            } else {
                // Only entries that restored, with the version's content.
                if (failed == 0)
                    EXPECT_TRUE(got.empty()) << k.what << ", fault at " << n << "\n" << err;
                for (const auto& [name, content] : got) {
                    auto it = k.version.find(name);
                    EXPECT_TRUE(it != k.version.end() && it->second == content)
                        << name << " " << k.what << ", fault at " << n << "\n"
                        << err;
                }
            }
            if (!hit) {
                EXPECT_EQ(r, 0) << k.what << "\n" << err;
                break;
            }
        }
        EXPECT_GT(walked, 10) << k.what;
        std::printf("faults injected into restores (%s): %d\n", k.what, walked);
    }
    EXPECT_EQ(restore(repo, first, "clean"), first_state);
}

}  // namespace
}  // namespace pm
