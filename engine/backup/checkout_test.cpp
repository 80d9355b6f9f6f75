#include "engine/backup/checkout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "engine/base/path.h"
#include "engine/store/file.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
#include "platform/fs.h"
#include "tests/support/backup_env.h"
#include "tests/support/versions.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::put_file;
using test::read_host;
using test::snapshot;

class Restore : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0); }
    void TearDown() override { plat::fs::set_fault_hook(nullptr); }
    std::u16string at(const std::string& rel) {
        return test::engine_path(local.host() + "/" + rel);
    }
    std::string host(const std::string& rel) { return local.host() + "/" + rel; }
    std::string err_of(const FID& f, const std::string& rel) {
        testing::internal::CaptureStderr();
        checkout_fid(repo, f, at(rel));
        return testing::internal::GetCapturedStderr();
    }
    // Content as a BLOB, or past one block as blocks and a FILE table.
    FID store(const std::string& content, std::vector<FID>* blocks = nullptr) {
        FID f;
        if (content.size() <= kBlockLength) {
            EXPECT_EQ(write_object(repo, kTypeBlob, content.data(), content.size(), &f), 0);
            return f;
        }
        std::string table;
        for (size_t off = 0; off < content.size(); off += kBlockLength) {
            FID b = store(content.substr(off, kBlockLength));
            if (blocks) blocks->push_back(b);
            table.append(reinterpret_cast<const char*>(b.b.data()), 24);
        }
        EXPECT_EQ(write_object(repo, kTypeFile, table.data(), table.size(), &f), 0);
        return f;
    }
    std::string object_file(const FID& f) {
        return env.repo_folder() + "/" + plat::narrow(fid_object_path(f));
    }
    test::DeviceEnv env;
    test::TempDir local;
    repository repo;
};

// Every read of the device fails.
int reads_fail(plat::fs::Op op) {
    return op == plat::fs::Op::read ? EIO : 0;
}

TEST_F(Restore, TreesReplaceWhatIsThereAndKeepEmptyThings) {
    FID tree = test::write_root(repo, {{"a.txt", "A"},
                                       {"sub/b.txt", "B"},
                                       {"empty.txt", ""},
                                       {"hollow/", ""},
                                       {"big", std::string(kBlockLength + 3, 'z')}});
    put_file(host("out/stale.txt"), "not in the version");
    ASSERT_EQ(checkout_fid(repo, tree, at("out")), 0);
    auto got = snapshot(host("out"));
    std::map<std::string, std::string> want = {{"a.txt", "A"},
                                               {"sub/b.txt", "B"},
                                               {"empty.txt", ""},
                                               {"hollow/", ""},
                                               {"big", std::string(kBlockLength + 3, 'z')}};
    EXPECT_EQ(got, want);
}

TEST_F(Restore, ModesTypesAndKeysAreChecked) {
    FID blob;
    ASSERT_EQ(write_object(repo, kTypeBlob, "blob", 4, &blob), 0);
    fs::create_directories(host("folder/inside"));
    EXPECT_EQ(err_of(blob, "folder"), "error: checkout-fid: file mode not match\n");
    EXPECT_TRUE(fs::exists(host("folder/inside")));

    FID tree = test::write_root(repo, {{"x", "y"}});
    put_file(host("plain"), "p");
    EXPECT_EQ(err_of(tree, "plain"), "error: checkout-fid: file mode not match\n");

    FID commit;
    ASSERT_EQ(commit_tree(repo, tree, FID{}, &commit, 5), 0);
    EXPECT_EQ(err_of(commit, "c"), "error: bad type (COMMIT)" + fid_text(commit) + "\n");
    FID odd = blob;
    odd.b[7] = 0x10;
    EXPECT_EQ(err_of(odd, "c"), "error: bad flag\n");

    // A file whose object cannot be read keeps its old copy.
    put_file(host("kept"), "old copy");
    FID missing = *calc_fid("never stored", 12, kTypeBlob);
    EXPECT_NE(err_of(missing, "kept")
                  .find("checkout-fid: unable to read hash file for " + plat::narrow(at("kept"))),
              std::string::npos);
    EXPECT_EQ(read_host(host("kept")), "old copy");

    ASSERT_EQ(checkout_fid(repo, blob, at("over-file")), 0);
    {
        plat::MutexLock g(repo.lock);
        repo.flags = kFlagWriteKey;
    }
    EXPECT_EQ(err_of(blob, "nokey"), "error: require reading key\n");
}

TEST_F(Restore, HostileNamesNeverLeaveTheTarget) {
    FID blob;
    ASSERT_EQ(write_object(repo, kTypeBlob, "evil", 4, &blob), 0);
    std::vector<TreeItem> items;
    for (std::u16string name :
         {std::u16string(u".."), std::u16string(u"."), std::u16string(u""),
          std::u16string(u"../escape"), std::u16string(u"a/b"), std::u16string(u"nul\0x", 5)})
        items.push_back({blob, 4, 1, name});
    // Names this host's file systems hold are fine, "\\" and ":" included.
    for (const char16_t* name : {u"fine", u"a\\b", u"C:x"}) items.push_back({blob, 4, 1, name});
    std::string text = tree_text(items);
    FID tree;
    ASSERT_EQ(write_object(repo, kTypeTree, text.data(), text.size(), &tree), 0);
    // Each refused name is a failed entry; the target did not exist, so the
    // good one is kept.
    testing::internal::CaptureStderr();
    int failed = 0, renamed = 0;
    EXPECT_EQ(checkout_fid(repo, tree, at("target/inner"), &failed, -1, &renamed), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 6);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6) << err;
#ifdef _WIN32
    // Windows holds neither: their full-width forms, counted.
    EXPECT_EQ(renamed, 2);
    EXPECT_EQ(snapshot(host("target")),
              (std::map<std::string, std::string>{
                  {"inner/C\uFF1Ax", "evil"}, {"inner/a\uFF3Cb", "evil"}, {"inner/fine", "evil"}}));
#else
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(snapshot(host("target")),
              (std::map<std::string, std::string>{
                  {"inner/C:x", "evil"}, {"inner/a\\b", "evil"}, {"inner/fine", "evil"}}));
#endif
    EXPECT_FALSE(fs::exists(host("escape")));
    EXPECT_TRUE(safe_entry_name(u"...") && safe_entry_name(u".hidden") &&
                safe_entry_name(u"中文 名"));
}

// The name a stored entry gets on this system: on Linux every name it can
// hold as it is; on Windows what its names cannot hold in full-width form and
// device names with "_" after their stem.
TEST(RestoreNames, WhatThisSystemCannotHoldIsRenamed) {
    struct Case {
        const char16_t* stored;
        const char16_t* windows;  // null: the same name
    } cases[] = {
        {u"plain.txt", nullptr},
        {u"中文 名", nullptr},
        {u"log 10:30.txt", u"log 10\uFF1A30.txt"},
        {u"back\\slash", u"back\uFF3Cslash"},
        {u"*?<>|\"", u"\uFF0A\uFF1F\uFF1C\uFF1E\uFF5C\uFF02"},
        {u"CON", u"CON_"},
        {u"nul.txt", u"nul_.txt"},
        {u"com1", u"com1_"},
        {u"LPT9.log", u"LPT9_.log"},
        {u"COM10", nullptr},
        {u"console", nullptr},
    };
    for (const Case& c : cases) {
        std::u16string local;
        bool renamed = true;
        ASSERT_TRUE(local_entry_name(c.stored, local, renamed));
#ifdef _WIN32
        const char16_t* expected = c.windows ? c.windows : c.stored;
#else
        const char16_t* expected = c.stored;
#endif
        EXPECT_EQ(local, expected);
        EXPECT_EQ(renamed, local != c.stored);
    }
    std::u16string local;
    bool renamed = false;
    EXPECT_FALSE(local_entry_name(u"a/b", local, renamed));
    EXPECT_FALSE(local_entry_name(u"..", local, renamed));
}

// A restore that cannot complete leaves what was there byte for byte, with no
// temporary beside it; one that completes replaces it, local extras included.
// Each case's target is alone in its own folder, so a snapshot of that folder
// shows both.
TEST_F(Restore, AFailedRestoreLeavesTheTargetAsItWas) {
    std::string big(kBlockLength * 2 + 77, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 11);
    std::vector<FID> blocks;
    FID big_fid = store(big, &blocks);
    FID tree =
        test::write_root(repo, {{"a.txt", "A"}, {"sub/b.txt", "B"}, {"hollow/", ""}, {"big", big}});
    const std::map<std::string, std::string> old_folder = {{"t/a.txt", "local A"},
                                                           {"t/extra.txt", "only here"},
                                                           {"t/sub/deep/c.txt", "C"},
                                                           {"t/empty/", ""}};
    struct Case {
        const char* what;
        FID fid;
        std::map<std::string, std::string> old, version;
        FID lost;  // an object whose file goes missing from the device
        int failed_when_lost;
    };
    const Case cases[] = {
        {"small file",
         store("new content"),
         {{"t", "old content"}},
         {{"t", "new content"}},
         store("new content"),
         0},
        {"large file", big_fid, {{"t", "old, short"}}, {{"t", big}}, blocks[1], 0},
        {"folder",
         tree,
         old_folder,
         {{"t/a.txt", "A"}, {"t/sub/b.txt", "B"}, {"t/hollow/", ""}, {"t/big", big}},
         store("B"),
         1},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string dir = "case" + std::to_string(n++);
        for (const auto& [rel, content] : c.old) {
            if (rel.back() == '/')
                fs::create_directories(host(dir + "/" + rel));
            else
                put_file(host(dir + "/" + rel), content);
        }
        for (bool lost : {false, true}) {
            std::string away = object_file(c.lost) + ".away";
            if (lost)
                fs::rename(object_file(c.lost), away);
            else
                plat::fs::set_fault_hook(reads_fail);
            int failed = -1;
            testing::internal::CaptureStderr();
            int r = checkout_fid(repo, c.fid, at(dir + "/t"), &failed);
            std::string err = testing::internal::GetCapturedStderr();
            plat::fs::set_fault_hook(nullptr);
            if (lost) fs::rename(away, object_file(c.lost));
            const char* how = lost ? " (object missing)" : " (reads fail)";
            EXPECT_EQ(r, -1) << c.what << how;
            EXPECT_FALSE(err.empty()) << c.what << how;
            EXPECT_EQ(failed, lost ? c.failed_when_lost : 0) << c.what << how << "\n" << err;
            EXPECT_EQ(snapshot(host(dir)), c.old) << c.what << how << "\n" << err;
        }
        int failed = -1;
        EXPECT_EQ(checkout_fid(repo, c.fid, at(dir + "/t"), &failed), 0) << c.what;
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(snapshot(host(dir)), c.version) << c.what;
    }
}

// From a damaged device, a folder restored where nothing was keeps what could
// be read; a large file missing a block is not among it.
TEST_F(Restore, ANewFolderKeepsTheEntriesThatRestored) {
    std::string big(kBlockLength + 5, 'q');
    std::vector<FID> blocks;
    store(big, &blocks);
    FID tree = test::write_root(
        repo, {{"a.txt", "A"}, {"sub/b.txt", "B"}, {"sub/c.txt", "C"}, {"big", big}});
    fs::remove(object_file(store("B")));
    fs::remove(object_file(blocks[0]));
    int failed = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkout_fid(repo, tree, at("new/t"), &failed), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failed, 2) << err;
    // Messages name the target, not the temporary folder.
    EXPECT_NE(err.find(plat::narrow(at("new/t/sub/b.txt"))), std::string::npos) << err;
    EXPECT_NE(err.find(plat::narrow(at("new/t/big"))), std::string::npos) << err;
    EXPECT_EQ(snapshot(host("new")),
              (std::map<std::string, std::string>{{"t/a.txt", "A"}, {"t/sub/c.txt", "C"}}));
}

// Where folders cannot be swapped in one step, the old one moves aside; when
// the new one then cannot take its place, the old one comes back.
TEST_F(Restore, FoldersAreReplacedWithoutAnExchangeToo) {
    FID tree = test::write_root(repo, {{"a.txt", "A"}, {"sub/b.txt", "B"}});
    const std::map<std::string, std::string> old = {{"t/a.txt", "old A"}, {"t/x.txt", "X"}};
    static std::atomic<int> renames, fail_rename;
    for (int fail : {2, 0}) {
        for (const auto& [rel, content] : old) put_file(host("w/" + rel), content);
        renames = 0;
        fail_rename = fail;
        plat::fs::set_fault_hook([](plat::fs::Op op) {
            if (op == plat::fs::Op::exchange) return EINVAL;
            return op == plat::fs::Op::rename && ++renames == fail_rename ? EIO : 0;
        });
        testing::internal::CaptureStderr();
        int r = checkout_fid(repo, tree, at("w/t"));
        std::string err = testing::internal::GetCapturedStderr();
        plat::fs::set_fault_hook(nullptr);
        if (fail) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(renames, 3) << "the old folder moved back";
            EXPECT_EQ(snapshot(host("w")), old) << err;
        } else {
            EXPECT_EQ(r, 0) << err;
            EXPECT_EQ(snapshot(host("w")),
                      (std::map<std::string, std::string>{{"t/a.txt", "A"}, {"t/sub/b.txt", "B"}}));
        }
    }
}

// The temporary name lives beside the target: where it would not fit in a
// path, nothing is touched.
#ifndef _WIN32  // the cross compiler's std::filesystem makes no path this long
TEST_F(Restore, NoRoomForATemporaryNameTouchesNothing) {
    FID blob = store("new");
    std::u16string base = at("");
    // Names of 200 units, as deep as it takes: no name may exceed the file
    // system's own limit.
    std::string dir;
    while (dir.size() + 8 + base.size() < kPathMax) dir += std::string(200, 'd') + "/";
    dir.resize(kPathMax - 8 - base.size());
    if (dir.back() == '/') dir.back() = 'd';
    put_file(host(dir + "/x"), "old");
    ASSERT_LT(at(dir + "/x").size(), kPathMax);
    EXPECT_NE(err_of(blob, dir + "/x").find("no room for a temporary name"), std::string::npos);
    EXPECT_EQ(snapshot(host(dir)), (std::map<std::string, std::string>{{"x", "old"}}));
}
#endif

}  // namespace
}  // namespace pm
