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

int fail_nth(plat::fs::Op) { return ++g_ops == g_fail_at ? g_errno.load() : 0; }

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
    std::map<std::string, std::string> restore(repository& r, const FID& commit, const std::string& into) {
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

TEST_F(Faults, EveryStepOfARestoreMayFail) {
    int walked = 0;
    for (int n = 1; n < 2000; ++n, ++walked) {
        g_fail_at = n;
        g_ops = 0;
        plat::fs::set_fault_hook(fail_nth);
        testing::internal::CaptureStderr();
        auto got = restore(repo, first, "faulty");
        testing::internal::GetCapturedStderr();
        plat::fs::set_fault_hook(nullptr);
        bool hit = g_ops >= n;
        // A restore that failed never leaves a file with wrong content.
        if (!fs::exists(local.host() + "/faulty")) continue;
        for (const auto& [name, content] : snapshot(local.host() + "/faulty"))
            if (first_state.count(name)) EXPECT_EQ(content, first_state[name]) << name << " fault at " << n;
        if (!hit) {
            EXPECT_EQ(got, first_state);
            break;
        }
    }
    EXPECT_GT(walked, 10);
    std::printf("faults injected into restores: %d\n", walked);
    EXPECT_EQ(restore(repo, first, "clean"), first_state);
}

}  // namespace
}  // namespace pm
