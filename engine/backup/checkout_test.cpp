#include "engine/backup/checkout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/store/file.h"
#include "engine/store/repository.h"
#include "engine/store/tree.h"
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
    std::u16string at(const std::string& rel) { return test::engine_path(local.host() + "/" + rel); }
    std::string host(const std::string& rel) { return local.host() + "/" + rel; }
    std::string err_of(const FID& f, const std::string& rel) {
        testing::internal::CaptureStderr();
        checkout_fid(repo, f, at(rel));
        return testing::internal::GetCapturedStderr();
    }
    test::DeviceEnv env;
    test::TempDir local;
    repository repo;
};

TEST_F(Restore, TreesReplaceWhatIsThereAndKeepEmptyThings) {
    FID tree = test::write_root(repo, {{"a.txt", "A"}, {"sub/b.txt", "B"}, {"empty.txt", ""}, {"hollow/", ""},
                                       {"big", std::string(kBlockLength + 3, 'z')}});
    put_file(host("out/stale.txt"), "not in the version");
    ASSERT_EQ(checkout_fid(repo, tree, at("out")), 0);
    auto got = snapshot(host("out"));
    std::map<std::string, std::string> want = {{"a.txt", "A"}, {"sub/b.txt", "B"}, {"empty.txt", ""}, {"hollow/", ""},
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

    // A file whose old copy was deleted and whose object cannot be read
    // leaves nothing behind.
    put_file(host("gone"), "old copy");
    FID missing = *calc_fid("never stored", 12, kTypeBlob);
    EXPECT_NE(err_of(missing, "gone").find("checkout-fid: unable to read hash file for"), std::string::npos);
    EXPECT_FALSE(fs::exists(host("gone")));

    ASSERT_EQ(checkout_fid(repo, blob, at("over-file")), 0);
    {
        std::lock_guard<std::mutex> g(repo.lock);
        repo.flags = kFlagWriteKey;
    }
    EXPECT_EQ(err_of(blob, "nokey"), "error: require reading key\n");
}

TEST_F(Restore, HostileNamesNeverLeaveTheTarget) {
    FID blob;
    ASSERT_EQ(write_object(repo, kTypeBlob, "evil", 4, &blob), 0);
    std::vector<TreeItem> items;
    for (std::u16string name : {std::u16string(u".."), std::u16string(u"."), std::u16string(u""),
                                std::u16string(u"../escape"), std::u16string(u"a/b"), std::u16string(u"a\\b"),
                                std::u16string(u"C:x"), std::u16string(u"nul\0x", 5)})
        items.push_back({blob, 4, 1, name});
    items.push_back({blob, 4, 1, u"fine"});
    std::string text = tree_text(items);
    FID tree;
    ASSERT_EQ(write_object(repo, kTypeTree, text.data(), text.size(), &tree), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkout_fid(repo, tree, at("target/inner")), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 8) << err;
    EXPECT_EQ(snapshot(host("target")), (std::map<std::string, std::string>{{"inner/fine", "evil"}}));
    EXPECT_FALSE(fs::exists(host("escape")));
    EXPECT_TRUE(safe_entry_name(u"...") && safe_entry_name(u".hidden") && safe_entry_name(u"中文 名"));
}

}  // namespace
}  // namespace pm
