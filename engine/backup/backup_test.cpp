// Backing up real folder trees and restoring every version, in-process
// through the engine's own modules.
#include "engine/backup/backup.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/backup/index.h"
#include "engine/base/notice.h"
#include "engine/base/thread.h"
#include "engine/json/json_get.h"
#include "engine/store/file.h"
#include "engine/store/fsck.h"
#include "engine/store/tree.h"
#include "platform/fs.h"
#include "platform/unicode.h"
#include "tests/support/backup_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::read_host;
using test::snapshot;

class Backup : public testing::Test {
  protected:
    void SetUp() override {
        subscriptions_reset();
        while (notice_pop()) {
        }
        ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
        data = local.host() + "/data";
        fs::create_directories(data);
    }
    void TearDown() override { subscriptions_reset(); }
    void subscribe(const std::string& host) {
        std::u16string p = test::engine_path(host);
        ASSERT_EQ(add_subscription(p, p), 0);
    }
    FID head() {
        FID h;
        EXPECT_EQ(read_head(repo, &h), 0);
        return h;
    }
    size_t object_count(int type = -1) {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(env.repo_folder() + "/objects")) {
            if (!e.is_regular_file()) continue;
            auto fid = fid_from_text(e.path().filename().string());
            if (type < 0 || (fid && fid->type() == type)) ++n;
        }
        return n;
    }
    // Restores the version's copy of the data folder into a fresh folder.
    std::map<std::string, std::string> restore(const FID& commit, const std::string& into) {
        commit_object* c = lookup_commit(repo, commit);
        EXPECT_EQ(parse_object(repo, *c, parse_commit), 0);
        json::Ref entry = lookup_path(repo, c->tree->fid, test::engine_path(data));
        FID f;
        EXPECT_EQ(json_get_bin(entry.get(), "fid", f.b.data(), 24), 0);
        std::string target = local.host() + "/" + into;
        EXPECT_EQ(checkout_fid(repo, f, test::engine_path(target)), 0);
        return snapshot(target);
    }
    test::DeviceEnv env;
    test::TempDir local;
    std::string data;
    repository repo;
};

// The second version changes one byte of a large file within the second of
// the first backup, with the same size: it must still be seen.
TEST_F(Backup, VersionsRestoreExactly) {
    std::string big(kBlockLength * 2 + 12345, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
    put_file(data + "/docs/report.txt", "first report");
    put_file(data + "/docs/文档 中文/笔记 1.txt", "中文内容");
    put_file(data + "/docs/empty.txt", "");
    fs::create_directories(data + "/empty folder");
    put_file(data + "/media/big.bin", big);
    subscribe(data);
    ASSERT_EQ(backup_device(repo), 0);
    FID first = head();
    auto first_state = snapshot(data);

    put_file(data + "/docs/report.txt", "second report, longer than the first");
    fs::remove(data + "/docs/empty.txt");
    put_file(data + "/empty folder/now a file", "x");
    big[100] ^= 1;
    put_file(data + "/media/big.bin", big);
    ASSERT_EQ(backup_device(repo), 0);
    FID second = head();
    ASSERT_NE(first, second);
    auto second_state = snapshot(data);

    json::Ref log = commit_log(repo, 0, 0, 0);
    ASSERT_EQ(json::array_length(log.get()), 2u);
    EXPECT_EQ(restore(first, "r1"), first_state);
    EXPECT_EQ(restore(second, "r2"), second_state);
    EXPECT_EQ(fs::file_size(local.host() + "/r2/media/big.bin"), big.size());

    // The consistency check finds everything in order.
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsck(repo), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Every name the host allows is backed up, listed under its own name and
// restored with its time; a restore makes new files as a copy would and
// keeps the mode of each file it replaces. The link and the pipe are left
// out, and listed as such.
#ifndef _WIN32  // names, modes, a link and a pipe that only Linux holds
TEST_F(Backup, EveryNameComesBackWithItsTimeAndMode) {
    std::string deep = test::make_odd_tree(data);
    subscribe(data);
    ASSERT_EQ(backup_device(repo), 0);

    // Listed: each name in the data folder's tree, the long path found.
    json::Ref top = lookup_path(
        repo,
        [&] {
            commit_object* c = lookup_commit(repo, head());
            EXPECT_EQ(parse_object(repo, *c, parse_commit), 0);
            return c->tree->fid;
        }(),
        test::engine_path(data));
    FID data_fid;
    ASSERT_EQ(json_get_bin(top.get(), "fid", data_fid.b.data(), 24), 0);
    json::Ref listing = ls_tree(repo, data_fid);
    std::set<std::u16string> names;
    for (size_t i = 0; i < json::array_length(listing.get()); ++i)
        names.insert(json_get_wstr(json::array_at(listing.get(), i), "name").value_or(u""));
    for (const std::string& n : test::odd_names()) EXPECT_TRUE(names.count(plat::widen(n))) << n;
    EXPECT_TRUE(names.count(u"dir:with:colons"));
    EXPECT_FALSE(names.count(u"link") || names.count(u"pipe"));

    // Left out: the link and the pipe, nothing else.
    std::vector<Skipped> skipped;
    int64_t count = 0, when = 0;
    ASSERT_EQ(load_skipped(repo, skipped, count, when), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(skipped[0].path, test::engine_path(data + "/link"));
    EXPECT_EQ(skipped[0].reason, SkipReason::symlink);
    EXPECT_EQ(skipped[1].path, test::engine_path(data + "/pipe"));
    EXPECT_EQ(skipped[1].reason, SkipReason::pipe);
    EXPECT_GT(when, 0);

    // Restored where nothing was: contents and times as they were, modes as
    // a copy makes them.
    auto original = test::described(data);
    restore(head(), "fresh");
    auto fresh = test::described(local.host() + "/fresh");
    ASSERT_EQ(fresh.size(), original.size());
    for (auto& [rel, what] : original) {
        std::string expected = what;
        std::snprintf(expected.data() + 2, 5, "%04o",
                      static_cast<unsigned>(what[0] == 'd' ? new_folder_mode() : new_file_mode()));
        expected[6] = ' ';
        EXPECT_EQ(fresh[rel], expected) << rel;
    }
    EXPECT_EQ(fresh.count(deep), 1u);

    // Restored over the changed original: every file as it was, its own
    // mode kept (the 755 ones stay executable).
    for (const std::string& n : test::odd_names()) put_file(data + "/" + n, "changed");
    std::filesystem::permissions(data + "/" + deep, std::filesystem::perms(0700));
    FID f = data_fid;
    ASSERT_EQ(checkout_fid(repo, f, test::engine_path(data)), 0);
    original[deep].replace(2, 4, "0700");
    EXPECT_EQ(test::described(data), original);
}
#endif

TEST_F(Backup, NothingChangedWritesNothing) {
    put_file(data + "/a.txt", "a");
    put_file(data + "/b.txt", "b");
    test::age(data);
    subscribe(data);
    ASSERT_EQ(backup_device(repo), 0);
    FID h = head();
    size_t objects = object_count();
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(head(), h);
    EXPECT_EQ(object_count(), objects);
    EXPECT_EQ(g_progress.to_process.load(), 0);

    // A touched but identical file is unchanged, takes the new time, and is
    // not read again.
    test::set_host_mtime(data + "/a.txt", 1000000);
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(g_progress.unchanged.load(), 1);
    EXPECT_EQ(g_progress.stored.load(), 0);
    // The version records the new time (trees carry it); no content was stored.
    EXPECT_EQ(object_count(kTypeBlob), 2u);
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(g_progress.to_process.load(), 0);

    // An empty file touched, and a file emptied: nothing to store, no failure,
    // and nothing left to do the next time.
    put_file(data + "/empty", "");
    test::age(data);
    ASSERT_EQ(backup_device(repo), 0);
    test::set_host_mtime(data + "/empty", 1000000);
    put_file(data + "/b.txt", "");
    test::set_host_mtime(data + "/b.txt", 1000000);
    testing::internal::CaptureStderr();
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("error"), std::string::npos);
    EXPECT_EQ(g_progress.failed.load(), 0);
    EXPECT_EQ(g_progress.stored.load(), 1);  // b.txt is now the empty file
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(g_progress.to_process.load(), 0);
    auto now = restore(head(), "emptied");
    EXPECT_EQ(now.at("b.txt"), "");
    EXPECT_EQ(now.at("empty"), "");
}

TEST_F(Backup, CountersNoticeAndIndexSaves) {
    put_file(data + "/old.txt", "old");
    test::age(data);
    subscribe(data);
    ASSERT_EQ(backup_device(repo), 0);
    while (notice_pop()) {
    }
    put_file(data + "/new1.txt", "12345");
    put_file(data + "/new2.txt", "1234567");
    // Only the new files: ageing old.txt again would change its time on a
    // slow run and add its bytes to the total.
    for (const char* name : {"/new1.txt", "/new2.txt"})
        fs::last_write_time(data + name, fs::last_write_time(data + "/old.txt"));
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(g_progress.stored.load(), 2);
    EXPECT_EQ(notice_pop().value(), u"已更新2个新文件\n共12字节。");
    EXPECT_FALSE(notice_pop());

    for (int i = 0; i < 12; ++i)
        put_file(data + "/many/f" + std::to_string(i), "content " + std::to_string(i));
    test::age(data);
    long before = index_saves();
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_GE(index_saves() - before, 2);  // during the step and at its end
    EXPECT_EQ(g_progress.stored.load(), 12);
}

TEST_F(Backup, UnsubscribingDropsTheFolder) {
    std::string other = local.host() + "/other";
    put_file(data + "/a", "a");
    put_file(other + "/b", "b");
    subscribe(data);
    subscribe(other);
    ASSERT_EQ(backup_device(repo), 0);
    ASSERT_EQ(remove_subscription(test::engine_path(other)), 0);
    ASSERT_EQ(backup_device(repo), 0);
    commit_object* c = lookup_commit(repo, head());
    ASSERT_EQ(parse_object(repo, *c, parse_commit), 0);
    EXPECT_TRUE(
        json::members(lookup_path(repo, c->tree->fid, test::engine_path(other)).get()).empty());
    EXPECT_FALSE(
        json::members(lookup_path(repo, c->tree->fid, test::engine_path(data)).get()).empty());
    plat::MutexLock g(repo.lock);
    for (const index_entry& e : repo.index)
        EXPECT_FALSE(path_under(e.path, test::engine_path(other)));
}

TEST_F(Backup, AFileChangingWhileStoredIsTriedAgain) {
    put_file(data + "/growing.log", std::string(100000, 'g'));
    subscribe(data);
    static std::string victim;
    victim = data + "/growing.log";
    static std::atomic<bool> done;
    done = false;
    // Another program appends while the engine reads the file.
    plat::fs::set_fault_hook([](plat::fs::Op op) {
        if (op == plat::fs::Op::read && !done.exchange(true)) {
            std::ofstream(victim, std::ios::app) << "more";
        }
        return 0;
    });
    testing::internal::CaptureStderr();
    ASSERT_EQ(backup_device(repo), 0);
    std::string err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_NE(err.find("changed while it was stored"), std::string::npos) << err;
    EXPECT_EQ(g_progress.failed.load(), 1);
    // The next run stores the file as it now is.
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(g_progress.stored.load(), 1);
    EXPECT_EQ(restore(head(), "r"), snapshot(data));
}

TEST_F(Backup, MissingObjectsAreStoredAgainAfterReopening) {
    put_file(data + "/a.txt", "precious");
    subscribe(data);
    ASSERT_EQ(backup_device(repo), 0);
    FID blob = *calc_fid("precious", 8, kTypeBlob);
    std::string object = env.repo_folder() + "/" + plat::narrow(fid_object_path(blob));
    // The device lost the file (pulled before its cache was written).
    test::write_host(object, "");
    close_repository(repo);
    ASSERT_EQ(open_repository(repo, test::DeviceEnv::root, 0, nullptr), 0);
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(fs::file_size(object), 48u);
    EXPECT_TRUE(read_object(repo, blob));
}

// Files deleted by their owner are simply gone from the next version: no
// error line, whether they went between runs or between the scan and their
// read, and nothing left to do the run after.
TEST_F(Backup, DeletedFilesLeaveTheVersionWithoutAnError) {
    put_file(data + "/keep.txt", "kept");
    put_file(data + "/gone.txt", "deleted between runs");
    put_file(data + "/gone folder/inner.txt", "deleted with its folder");
    put_file(data + "/changed.txt", "first");
    test::age(data);
    subscribe(data);
    ASSERT_EQ(backup_device(repo), 0);

    fs::remove(data + "/gone.txt");
    fs::remove_all(data + "/gone folder");
    testing::internal::CaptureStderr();
    ASSERT_EQ(backup_device(repo), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    EXPECT_EQ(restore(head(), "r1"), snapshot(data));

    // A new file and a changed one, both deleted once the scan has seen them:
    // the first file opened by the store step finds them gone.
    put_file(data + "/new.txt", "new");
    put_file(data + "/changed.txt", "second, longer");
    test::age(data);
    static std::string victims[2];
    victims[0] = data + "/new.txt";
    victims[1] = data + "/changed.txt";
    static std::atomic<bool> deleted;
    deleted = false;
    plat::fs::set_fault_hook([](plat::fs::Op op) {
        if (op == plat::fs::Op::open && g_progress.storing.load() == 2 && !deleted.exchange(true))
            for (const std::string& v : victims) std::remove(v.c_str());
        return 0;
    });
    testing::internal::CaptureStderr();
    int r = backup_device(repo);
    err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    EXPECT_EQ(g_progress.failed.load(), 0);
    EXPECT_EQ(restore(head(), "r2"), snapshot(data));
    EXPECT_EQ(snapshot(data), (std::map<std::string, std::string>{{"keep.txt", "kept"}}));

    testing::internal::CaptureStderr();
    ASSERT_EQ(backup_device(repo), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    EXPECT_EQ(g_progress.to_process.load(), 0);
}

// A file that cannot be opened for another reason than being gone is still
// a failure worth a line, and is tried again by the next run.
std::atomic<int> g_open_error;

TEST_F(Backup, AFileThatCannotBeOpenedIsStillReported) {
    put_file(data + "/a.txt", "a");
    test::age(data);
    subscribe(data);
    for (auto [err, text] :
         {std::pair{EACCES, "Permission denied"}, std::pair{EIO, "Input/output error"}}) {
        SCOPED_TRACE(text);
        put_file(data + "/a.txt", std::string("content for ") + text);
        test::age(data);
        g_open_error = err;
        plat::fs::set_fault_hook([](plat::fs::Op op) {
            return op == plat::fs::Op::open && g_progress.storing.load() == 2 ? g_open_error.load()
                                                                              : 0;
        });
        testing::internal::CaptureStderr();
        int r = backup_device(repo);
        std::string out = testing::internal::GetCapturedStderr();
        plat::fs::set_fault_hook(nullptr);
        ASSERT_EQ(r, 0);
        EXPECT_NE(out.find("error: "), std::string::npos) << out;
        EXPECT_NE(out.find(text), std::string::npos) << out;
        EXPECT_EQ(g_progress.failed.load(), 1);
        ASSERT_EQ(backup_device(repo), 0);
        EXPECT_EQ(g_progress.stored.load(), 1);
        EXPECT_EQ(restore(head(), std::string("r-") + std::to_string(err)), snapshot(data));
    }
}

TEST_F(Backup, AStoppedRunIsCompletedByTheNext) {
    std::string big(kBlockLength * 3, 'S');
    put_file(data + "/big", big);
    put_file(data + "/small", "s");
    subscribe(data);
    // Counted by every store worker.
    static std::atomic<int> writes;
    writes = 0;
    // Stop the engine in the middle of the large file.
    plat::fs::set_fault_hook([](plat::fs::Op op) {
        if (op == plat::fs::Op::write && ++writes == 2) g_running = 0;
        return 0;
    });
    testing::internal::CaptureStderr();
    backup_device(repo);
    testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    g_running = 1;
    ASSERT_EQ(backup_device(repo), 0);
    EXPECT_EQ(restore(head(), "r"), snapshot(data));
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsck(repo), 0);
    testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace pm
