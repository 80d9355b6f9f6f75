#include "engine/backup/index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/backup/subscription.h"
#include "engine/base/error.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"
#include "tests/support/backup_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::put_file;

index_entry entry(std::u16string path, uint32_t marks = 0) {
    index_entry e;
    e.path = std::move(path);
    e.flags = static_cast<uint32_t>(e.path.size()) | marks;
    e.mtime = 7;
    e.size = 3;
    e.fid = pending_fid();
    return e;
}

TEST(IndexFile, BytesAndOrder) {
    std::vector<index_entry> entries = {entry(u"/C/a"), entry(u"/C/ab"), entry(u"/C/b/")};
    std::string bytes = serialize_index(entries);
    // Header, then entries of (2L + 54) rounded down to 8: L=4 -> 56, L=5 -> 64, L=5 -> 64.
    EXPECT_EQ(bytes.size(), 12u + 56 + 64 + 64);
    EXPECT_EQ(bytes.substr(0, 12), std::string("INDX\x01\0\0\0\x03\0\0\0", 12));
    EXPECT_EQ(bytes.substr(12 + 40, 4), std::string("\x04\0\0\0", 4));
    EXPECT_EQ(bytes.substr(12 + 44, 10), std::string("/\0C\0/\0a\0\0\0", 10));
    std::vector<index_entry> back;
    ASSERT_EQ(parse_index(bytes, back), 0);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[2].path, u"/C/b/");
    EXPECT_EQ(back[1].mtime, 7);

    // Byte order of UTF-16LE, not unit order: U+0100 (00 01) sorts before
    // U+0001 0x... (01 00) by its low byte.
    EXPECT_LT(index_compare(entry(u"\u0100"), entry(u"\u0001")), 0);
    EXPECT_LT(index_compare(entry(u"/C/a"), entry(u"/C/a/")), 0);
    EXPECT_LT(index_compare(entry(u"/C/a", 0), entry(u"/C/a", kIndexChanged)), 0);

    struct Case {
        std::string bytes;
        const char* error;
    } cases[] = {
        {std::string("INDX\x02\0\0\0\0\0\0\0", 12), "error: bad header\n"},
        {std::string("INDY\x01\0\0\0\0\0\0\0", 12), "error: bad header\n"},
        {"INDX", "error: bad header\n"},
        {bytes.substr(0, bytes.size() - 1), "error: bad entry\n"},
        {std::string("INDX\x01\0\0\0\xff\xff\xff\xff", 12),
         "error: bad entry\n"},  // a count the file cannot hold
        {serialize_index({entry(u"/C/b"), entry(u"/C/a")}), "error: incorrect order\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_index(c.bytes, back), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error);
    }
    EXPECT_EQ(parse_index(serialize_index({entry(u"/C/a"), entry(u"/C/a")}), back),
              0);  // equal neighbours
}

class Scan : public testing::Test {
  protected:
    void SetUp() override {
        subscriptions_reset();
        ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
        data = local.host() + "/data";
        fs::create_directories(data);
        ASSERT_EQ(add_subscription(test::engine_path(data), test::engine_path(data)), 0);
        ASSERT_EQ(load_index(repo), 0);
    }
    void TearDown() override { subscriptions_reset(); }
    std::vector<std::string> paths() {
        std::vector<std::string> out;
        plat::MutexLock g(repo.lock);
        for (const index_entry& e : repo.index)
            out.push_back(plat::narrow(e.path).substr(test::engine_path(data).size()));
        return out;
    }
    index_entry at(const std::string& rel) {
        plat::MutexLock g(repo.lock);
        long i = find_entry(repo, test::engine_path(data + rel));
        EXPECT_GE(i, 0) << rel;
        return i < 0 ? index_entry{} : repo.index[static_cast<size_t>(i)];
    }
    test::DeviceEnv env;
    test::TempDir local;
    std::string data;
    repository repo;
};

TEST_F(Scan, EntriesForFilesAndEmptyFolders) {
    put_file(data + "/f", "abc");
    put_file(data + "/zero", "");
    fs::create_directories(data + "/e");
    EXPECT_EQ(scan_path(repo, test::engine_path(data)), 3);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/e/", "/f", "/zero"}));
    EXPECT_TRUE(at("/f").pending());
    EXPECT_EQ(at("/zero").fid, FID{});
    EXPECT_EQ(at("/e/").fid, empty_tree_fid());

    // A file in the empty folder: its entry comes, and the folder's goes.
    put_file(data + "/e/g", "g");
    scan_path(repo, test::engine_path(data));
    EXPECT_EQ(drop_stale(repo, test::engine_path(data)), 1);
    EXPECT_EQ(paths(), (std::vector<std::string>{"/e/g", "/f", "/zero"}));

    // A deleted file's entry is dropped without a word: deleting is no
    // failure. Paths longer than a Windows one are ordinary here.
    fs::remove(data + "/f");
    std::string deep =
        "/" + std::string(200, 'n') + "/" + std::string(200, 'm') + "/" + std::string(250, 'o');
    put_file(data + deep, "long");
    testing::internal::CaptureStderr();
    scan_path(repo, test::engine_path(data));
    EXPECT_EQ(drop_stale(repo, test::engine_path(data)), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/e/g", deep, "/zero"}));

    // A file that cannot be looked at for another reason is reported.
    plat::fs::set_fault_hook([](plat::fs::Op op) { return op == plat::fs::Op::stat ? EIO : 0; });
    testing::internal::CaptureStderr();
    drop_stale(repo, test::engine_path(data));
    err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_NE(err.find("error: "), std::string::npos) << err;
    EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
}

#ifndef _WIN32  // pipes and a path past Windows' own limit are made with Linux calls
// Makes folders below base one name at a time (the system takes no whole
// path this long), and a file in the deepest; removes them again likewise.
struct DeepTree {
    DeepTree(const std::string& base, std::vector<std::string> names)
        : base(base), names(std::move(names)) {
        int fd = ::open(base.c_str(), O_DIRECTORY | O_RDONLY);
        for (const std::string& n : this->names) {
            ::mkdirat(fd, n.c_str(), 0700);
            int next = ::openat(fd, n.c_str(), O_DIRECTORY | O_RDONLY);
            ::close(fd);
            fd = next;
        }
        int f = ::openat(fd, "file", O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(f, 0);
        ::close(f);
        ::close(fd);
    }
    ~DeepTree() {
        std::vector<int> fds{::open(base.c_str(), O_DIRECTORY | O_RDONLY)};
        for (const std::string& n : names)
            fds.push_back(::openat(fds.back(), n.c_str(), O_DIRECTORY | O_RDONLY));
        ::unlinkat(fds.back(), "file", 0);
        for (size_t i = names.size(); i > 0; --i) {
            ::close(fds[i]);
            ::unlinkat(fds[i - 1], names[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(fds[0]);
    }
    std::string base;
    std::vector<std::string> names;
};

// What the scan leaves out is listed with its reason, and nothing else is:
// links are not followed, special files and paths the index cannot record
// are not entries, a file deleted meanwhile is no skip.
TEST_F(Scan, WhatIsLeftOutIsListedWithItsReason) {
    put_file(data + "/kept/a.txt", "a");
    fs::create_symlink(data + "/kept", data + "/link");
    fs::create_symlink("/nowhere", data + "/kept/dangling");
    ASSERT_EQ(::mkfifo((data + "/pipe").c_str(), 0600), 0);
    // 20 names of 210 units: beyond the index's 4,095 units.
    DeepTree deep(data, std::vector<std::string>(20, std::string(210, 'd')));
    SkipList skips;
    testing::internal::CaptureStderr();
    scan_path(repo, test::engine_path(data), &skips);
    std::string err = testing::internal::GetCapturedStderr();
    int64_t count = 0;
    std::vector<Skipped> items = skips.items(count);
    std::vector<std::pair<std::string, std::string>> got;
    for (const Skipped& s : items)
        got.emplace_back(plat::narrow(s.path).substr(test::engine_path(data).size()),
                         skip_reason_name(s.reason));
    ASSERT_EQ(count, 4) << err;
    // In path order: "/ddd..." first.
    EXPECT_EQ(got[0].second, "too_long");
    EXPECT_GT(got[0].first.size() + test::engine_path(data).size(), kIndexMaxPath);
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"/kept/dangling", "symlink"}));
    EXPECT_EQ(got[2], (std::pair<std::string, std::string>{"/link", "symlink"}));
    EXPECT_EQ(got[3], (std::pair<std::string, std::string>{"/pipe", "pipe"}));
    for (const std::string& p : paths())
        EXPECT_TRUE(p == "/kept/a.txt" || p.starts_with("/d")) << p;
    // The deepest folder the index can hold is recorded; nothing below it.
    for (const std::string& p : paths())
        EXPECT_LE(p.size() + test::engine_path(data).size(), kIndexMaxPath);
}

#endif
// A folder that cannot be read is listed with the system's reason.

TEST_F(Scan, AnUnreadableFolderIsListedWithItsError) {
    put_file(data + "/closed/a.txt", "a");
    plat::fs::set_fault_hook([](plat::fs::Op op) { return op == plat::fs::Op::list ? EACCES : 0; });
    SkipList skips;
    testing::internal::CaptureStderr();
    scan_path(repo, test::engine_path(data), &skips);
    std::string err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    int64_t count = 0;
    std::vector<Skipped> items = skips.items(count);
    ASSERT_EQ(count, 1) << err;
    EXPECT_EQ(items[0].path, test::engine_path(data));
    EXPECT_EQ(items[0].reason, SkipReason::unreadable);
    EXPECT_EQ(items[0].error, errno_text(EACCES));
    EXPECT_NE(err.find("opendir"), std::string::npos) << err;
}

TEST(SkipList, KeepsTheFirstPathsAndCountsAll) {
    SkipList list;
    for (int i = 25000; i > 0; --i)
        list.add(u"/C/f" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                     plat::widen(std::to_string(i)),
                 SkipReason::unreadable, EACCES);
    list.add(u"/C/f111", SkipReason::unreadable, EACCES);  // the same path twice counts once
    int64_t count = 0;
    std::vector<Skipped> items = list.items(count);
    EXPECT_EQ(count, 25000);
    ASSERT_EQ(items.size(), kSkippedKept);
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](auto& a, auto& b) { return a.path < b.path; }));
    EXPECT_EQ(items.front().path, u"/C/f010");
    EXPECT_EQ(items.front().error, errno_text(EACCES));

    SkipList refused;
    refused.add(u"/C/深", SkipReason::unreadable, ENAMETOOLONG);  // the host's form was too long
    items = refused.items(count);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].reason, SkipReason::too_long);
    EXPECT_EQ(items[0].error, "");
}

TEST_F(Scan, ChangesAreMarkedAndTheIndexRoundTrips) {
    put_file(data + "/f", "abc");
    scan_path(repo, test::engine_path(data));
    {
        plat::MutexLock g(repo.lock);
        repo.index[0].fid = *calc_fid("abc", 3, kTypeBlob);  // as if stored
    }
    scan_path(repo, test::engine_path(data));
    EXPECT_FALSE(at("/f").flags & kIndexChanged);
    put_file(data + "/f", "abcd");
    scan_path(repo, test::engine_path(data));
    EXPECT_TRUE(at("/f").flags & kIndexChanged);
    ASSERT_EQ(save_index(repo), 0);
    repository again;
    ASSERT_EQ(open_repository(again, test::DeviceEnv::root, 0, nullptr), 0);
    ASSERT_EQ(load_index(again), 1);
    plat::MutexLock g(repo.lock), h(again.lock);
    EXPECT_EQ(again.index[0].flags & kIndexChanged, kIndexChanged);
    EXPECT_EQ(again.index[0].path, repo.index[0].path);
}

TEST_F(Scan, ManyNewFilesAreSortedOnce) {
    for (int i = 999; i >= 0; --i)
        put_file(data + "/d" + std::to_string(i % 7) + "/f" + std::to_string(i), "x");
    EXPECT_EQ(scan_path(repo, test::engine_path(data)), 1000);
    plat::MutexLock g(repo.lock);
    ASSERT_EQ(repo.index.size(), 1000u);
    for (size_t i = 1; i < repo.index.size(); ++i)
        ASSERT_LT(index_compare(repo.index[i - 1], repo.index[i]), 0);
}

}  // namespace
}  // namespace pm
