/*
 * Drives the tree writer, parser, listing and path lookup against a repository that SetUp creates
 * for each test. Entries usually go through tree_text into write_object as a tree object, and the
 * FID that comes back is the handle for ls_tree, lookup_path or parse_object. A tree must
 * therefore be stored before it is read. Error cases compare both the failing result and the exact
 * text captured from standard error.
 */
#include "engine/store/tree.h"

#include <gtest/gtest.h>

#include "engine/json/json_get.h"
#include "engine/store/repository.h"
#include "tests/support/test_env.h"
#include "tests/support/versions.h"

namespace pm {
namespace {

class Trees : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0); }
    // EXPECT is used because a fatal assertion cannot appear in a function that returns a value;
    // after a failed write the test is marked failed but still gets an FID back.
    FID store_tree(const std::vector<TreeItem>& items) {
        std::string text = tree_text(items);
        FID fid;
        EXPECT_EQ(write_object(repo, kTypeTree, text.data(), text.size(), &fid), 0);
        return fid;
    }
    // Every name is followed by a comma, so one comparison covers both order and count, and an
    // empty array gives an empty string.
    std::string names(const json::Value* arr) {
        std::string out;
        for (size_t i = 0; i < json::array_length(arr); ++i)
            out += plat::narrow(
                       *json::as_wstring(json::object_get(json::array_at(arr, i), "name").get())) +
                   ",";
        return out;
    }
    // Declared before repo, so it is constructed first and destroyed last.
    test::DeviceEnv env;
    repository repo;
};

TEST_F(Trees, EqualFoldersGiveIdenticalText) {
    FID blob;
    ASSERT_EQ(write_object(repo, kTypeBlob, "x", 1, &blob), 0);
    // 5000000000 is above 4294967295, so an mtime squeezed into 32 bits would show up in the text.
    std::vector<TreeItem> items = {{blob, 1, 5000000000LL, u"a"}, {FID{}, 0, 7, u"empty"}};
    EXPECT_EQ(tree_text(items), tree_text(items));
    // Spelled out byte for byte, since any change of spacing, key order or escaping changes the
    // FID. The 24 FID bytes become 48 hex digits, and each name unit becomes \w and four digits.
    EXPECT_EQ(
        tree_text(items),
        "[ { \"fid\": \"" +
            std::string(json::as_string(json::bytes(blob.b.data(), 24).get())->c_str()) +
            "\", \"size\": 1, \"mtime\": 5000000000, \"name\": L\"\\w0061\" }, { \"fid\": \"" +
            std::string(48, '0') +
            "\", \"size\": 0, \"mtime\": 7, \"name\": L\"\\w0065\\w006d\\w0070\\w0074\\w0079\" } "
            "]");
    // A name longer than 259 units is cut.
    std::vector<TreeItem> longer = {{blob, 1, 1, std::u16string(300, u'n')}};
    std::string text = tree_text(longer);
    EXPECT_EQ(text.find(std::string(260 * 6, 'x')), std::string::npos);
    // Each unit is written as \w006e, and neither the keys nor the hex digits contain a w, so
    // counting that letter counts name units: 300 went in, 259 remain.
    EXPECT_EQ(std::count(text.begin(), text.end(), 'w'), 259);
}

TEST_F(Trees, ParsingSortsByNameAndListing) {
    FID blob;
    ASSERT_EQ(write_object(repo, kTypeBlob, "x", 1, &blob), 0);
    FID t = store_tree({{blob, 1, 1, u"b"},
                        {blob, 1, 1, u"a"},
                        {FID{}, 0, 1, u"ab"},
                        {empty_tree_fid(), 0, 1, u"\u00e9"},
                        {blob, 1, 1, u"B"}});
    json::Ref list = ls_tree(repo, t);
    ASSERT_TRUE(list);
    // Order is by code unit, not by alphabet: B (0x42), a (0x61), ab, b (0x62), é (0xE9). A name
    // sorts before a longer one that it begins.
    EXPECT_EQ(names(list.get()), "B,a,ab,b,\xc3\xa9,");
    tree_object* obj = lookup_tree(repo, t);
    // Five entries hold three distinct FIDs, as b, a and B share the blob.
    EXPECT_EQ(obj->referrers.size(), 3u);  // blob, zero FID, empty tree: each once
    json::Ref empty = ls_tree(repo, empty_tree_fid());
    ASSERT_TRUE(empty);
    EXPECT_EQ(json::array_length(empty.get()), 0u);

    {
        plat::MutexLock g(repo.lock);
        // Assignment drops whatever other flags were set. The same tree was listed a moment ago,
        // so the refusal comes from the flags and not from its content.
        repo.flags = kFlagWriteKey;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ls_tree(repo, t));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: require reading key\n");
}

TEST_F(Trees, DamagedTreesFailToParse) {
    // Byte 7 of an FID holds its type. This one claims to be a commit, which a tree entry may not
    // refer to; the test stores no such object, so the FID alone must cause the rejection.
    FID commitish;
    commitish.b[0] = 1;
    commitish.b[7] = kTypeCommit;
    // Text that is not a JSON array gives "parse error"; an array with an unusable entry gives
    // "bad format".
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"not json", "error: parse error\n"},
        {"{ }", "error: parse error\n"},
        {"[ { \"fid\": \"00\", \"size\": 1, \"mtime\": 1, \"name\": L\"\" } ]",
         "error: bad format\n"},
        {"[ { \"size\": 1, \"mtime\": 1, \"name\": L\"\" } ]", "error: bad format\n"},
        {"[ 5 ]", "error: bad format\n"},
        {tree_text({{commitish, 1, 1, u"c"}}), "error: type 40 not expected\n"},
        {tree_text({{FID{}, 1, 1, u"x"}})
             .replace(
                 tree_text({{FID{}, 1, 1, u"x"}}).find("L\""), 2,
                 "L\"" +
                     [] {
                         // tree_text would cut a long name, so the escapes are spliced in after
                         // the opening quote. With the original x behind them the name has 261
                         // units, over the limit of 259.
                         std::string s;
                         for (int i = 0; i < 260; ++i) s += "\\w0061";
                         return s;
                     }()),
         "error: bad format\n"},
    };
    for (const Case& c : cases) {
        FID fid;
        // Storing succeeds even for malformed text; the damage only comes to light when the object
        // is parsed.
        ASSERT_EQ(write_object(repo, kTypeTree, c.text.data(), c.text.size(), &fid), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_object(repo, *lookup_tree(repo, fid), parse_tree), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.error) << c.text.substr(0, 60);
    }
}

TEST_F(Trees, LookupPath) {
    FID root =
        test::write_root(repo, {{"C/docs/a.txt", "hello"}, {"C/docs/empty/", ""}, {"C/top", "t"}});
    auto fid_of = [](const json::Ref& v) {
        FID f;
        json_get_bin(v.get(), "fid", f.b.data(), 24);
        return f;
    };
    // The root has no entry of its own, so "/" gives the empty object rather than null.
    json::Ref r = lookup_path(repo, root, u"/");
    ASSERT_TRUE(r);
    EXPECT_TRUE(json::members(r.get()).empty());
    r = lookup_path(repo, root, u"/C");
    EXPECT_EQ(fid_of(r).type(), kTypeTree);
    // A folder's size is the sum of the files below it: 5 for "hello" and 1 for "t".
    EXPECT_EQ(json::as_int64(json::object_get(r.get(), "size").get()), 6);
    r = lookup_path(repo, root, u"/C/docs/a.txt");
    EXPECT_EQ(fid_of(r).size(), 5u);
    EXPECT_EQ(json::kind_of(json::object_get(r.get(), "mtime").get()), json::Kind::int32);
    r = lookup_path(repo, root, u"/C/docs/");
    EXPECT_EQ(fid_of(r).type(), kTypeTree);
    // Going below a file, naming a missing entry and searching an empty folder all count as "not
    // there", which is not an error. A path without its leading slash, further down, is one.
    EXPECT_TRUE(json::members(lookup_path(repo, root, u"/C/top/b").get()).empty());
    EXPECT_TRUE(json::members(lookup_path(repo, root, u"/C/missing").get()).empty());
    EXPECT_TRUE(json::members(lookup_path(repo, root, u"/C/docs/empty/x").get()).empty());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lookup_path(repo, root, u"C/x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad path: C/x\n");
}

TEST_F(Trees, VeryWideFoldersParseQuickly) {
    std::vector<TreeItem> items;
    // Names are added from f60000 down to f1, far from sorted. Text order puts f10 before f2, so
    // the check below compares neighbouring names instead of expecting numeric order.
    for (int i = 60000; i > 0; --i)
        items.push_back({FID{}, 0, i, plat::widen("f" + std::to_string(i))});
    FID t = store_tree(items);
    tree_object* obj = lookup_tree(repo, t);
    ASSERT_EQ(parse_object(repo, *obj, parse_tree), 0);
    ASSERT_EQ(obj->entries.size(), 60000u);
    for (size_t i = 1; i < obj->entries.size(); ++i)
        ASSERT_LE(obj->entries[i - 1].name, obj->entries[i].name);
}

}  // namespace
}  // namespace pm
