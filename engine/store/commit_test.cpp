// Commits, the head, the version list and the remove list.
#include "engine/store/commit.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/json/json_get.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/repository.h"
#include "tests/support/test_env.h"
#include "tests/support/versions.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::read_host;
using test::write_host;

// Each test starts with a new repository on the test device. env is declared before repo and is
// therefore destroyed after it.
class Commits : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0); }
    // Reduces a log to its dates in list order, so that a test can compare it with a plain vector.
    std::vector<int> dates(const json::Ref& log) {
        std::vector<int> out;
        for (size_t i = 0; i < json::array_length(log.get()); ++i)
            out.push_back(
                json::as_int(json::object_get(json::array_at(log.get(), i), "date").get()));
        return out;
    }
    // Goes through lookup_commit, which gives the same object for the same FID, so tests may
    // compare the returned pointers with entries in parents.
    commit_object* parsed(const FID& f) {
        commit_object* c = lookup_commit(repo, f);
        EXPECT_EQ(parse_object(repo, *c, parse_commit), 0);
        return c;
    }
    test::DeviceEnv env;
    repository repo;
};

TEST_F(Commits, IndexMakesAVersionOnlyWhenTheTreeChanged) {
    std::map<std::string, std::string> files = {{"C/a", "1"}};
    // The writer holds files by reference, so adding a file later changes the tree that the next
    // commit_index sees.
    auto writer = [&](repository& r, FID* tree) {
        *tree = test::write_root(r, files);
        return 0;
    };
    FID head;
    EXPECT_EQ(read_head(repo, &head), 0);
    EXPECT_TRUE(head.is_null());
    FID first, again, second;
    ASSERT_EQ(commit_index(repo, writer, &first), 0);
    ASSERT_EQ(commit_index(repo, writer, &again), 0);
    // The same files give the same tree, so the second call returns the existing head instead of a
    // new commit.
    EXPECT_EQ(first, again);
    files["C/b"] = "2";
    ASSERT_EQ(commit_index(repo, writer, &second), 0);
    EXPECT_NE(second, first);
    ASSERT_EQ(read_head(repo, &head), 0);
    EXPECT_EQ(head, second);
    EXPECT_EQ(read_host(env.repo_folder() + "/HEADER"), fid_text(second));

    commit_object* c1 = parsed(first);
    EXPECT_TRUE(c1->parents.empty());  // the first commit's zero parent is not listed
    commit_object* c2 = parsed(second);
    ASSERT_EQ(c2->parents.size(), 1u);
    EXPECT_EQ(c2->parents[0], c1);
    // One for the tree and one for the parent.
    EXPECT_EQ(c2->referrers.size(), 2u);

    // The commit text as stored.
    ObjectData d = read_object(repo, first);
    std::string text(reinterpret_cast<char*>(d.data.get()), d.size);
    // Checks the exact spacing and key order, because the text is what is stored on the device.
    // The first version has its zero parent written out as 48 zeros, although parsing leaves it
    // out.
    EXPECT_EQ(text.rfind("{ \"tree\": \"", 0), 0u);
    EXPECT_NE(text.find("\", \"timestamp\": "), std::string::npos);
    EXPECT_NE(text.find(", \"parent\": [ \"" + std::string(48, '0') + "\" ] }"), std::string::npos);

    // The tree writer fails before anything is committed, so the head must still be the second
    // version.
    auto failing = [](repository&, FID*) { return -1; };
    testing::internal::CaptureStderr();
    EXPECT_EQ(commit_index(repo, failing, &head), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: failed to write-tree\n");
    ASSERT_EQ(read_head(repo, &head), 0);
    EXPECT_EQ(head, second);
}

TEST_F(Commits, HeaderMustBeFortyEightLetters) {
    test::write_version(repo, {{"C/a", "1"}}, 100);
    FID head;
    // The first two fail on their length, 49 and 47. The last has the right length but letters
    // that do not form a FID, so it gets past the length check and fails in the conversion.
    for (std::string bad : {std::string(49, 'A'), std::string(47, 'A'), std::string(48, 'Z')}) {
        write_host(env.repo_folder() + "/HEADER", bad);
        testing::internal::CaptureStderr();
        EXPECT_EQ(read_head(repo, &head), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: format error\n");
    }
}

TEST_F(Commits, TextFormCommitsAreRead) {
    FID tree = test::write_root(repo, {{"C/a", "1"}});
    FID parent = test::write_version(repo, {{"C/p", "p"}}, 50);
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"tree " + fid_text(tree) + "\ntimestamp 77\n", true},
        {"tree " + fid_text(tree) + "\rtimestamp 77\nparent " + fid_text(parent), true},
        {"tree " + fid_text(tree) + "\ntimestamp 0\n", false},
        {"tree " + fid_text(tree) + "\n", false},
        {"tree " + fid_text(tree) + "\ntimestamp 5\nother line\n", false},
        {"tree nonsense\ntimestamp 5\n", false},
    };
    // The good cases cover a text without a parent, a bare carriage return as line end and a last
    // line without any line end. The bad ones are a zero time, a missing timestamp line, an
    // unknown third line and an unreadable tree.
    for (const Case& c : cases) {
        FID fid;
        ASSERT_EQ(write_object(repo, kTypeCommit, c.text.data(), c.text.size(), &fid), 0);
        // Every case has a text of its own and so its own FID, which keeps one case from seeing
        // the parsed object of another.
        commit_object* obj = lookup_commit(repo, fid);
        testing::internal::CaptureStderr();
        EXPECT_EQ(parse_object(repo, *obj, parse_commit), c.ok ? 0 : -1) << c.text;
        std::string err = testing::internal::GetCapturedStderr();
        if (c.ok) {
            // Both good cases use the same time and tree, so one pair of checks serves them.
            EXPECT_EQ(obj->date, 77);
            EXPECT_EQ(obj->tree->fid, tree);
        } else {
            EXPECT_EQ(err, "error: commit " + fid_text(fid) + " corrupted\n");
        }
    }
    // JSON with a key missing is corrupted too.
    std::string json_text = "{ \"tree\": \"" + std::string(48, '0') + "\", \"parent\": [ ] }";
    FID fid;
    // The timestamp is the missing key. It is checked before the tree is looked up, so the
    // all-zero tree plays no part in the result.
    ASSERT_EQ(write_object(repo, kTypeCommit, json_text.data(), json_text.size(), &fid), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse_object(repo, *lookup_commit(repo, fid), parse_commit), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: commit " + fid_text(fid) + " corrupted\n");
}

TEST_F(Commits, LogHonoursBeginEndAndMaximum) {
    test::write_version(repo, {{"C/a", "1"}}, 100);
    FID middle = test::write_version(repo, {{"C/a", "2"}}, 200);
    test::write_version(repo, {{"C/a", "3"}}, 300);
    struct Case {
        int64_t begin, end;
        int max;
        std::vector<int> dates;
    } cases[] = {
        {0, 0, 0, {300, 200, 100}},  {150, 0, 0, {300, 200}},
        {350, 0, 0, {300}},  // the newest version at or before the start
        {0, 250, 0, {200, 100}},     {0, 0, 2, {300, 200}},
        {50, 0, 0, {300, 200, 100}}, {0, 50, 0, {}},
    };
    // With begin 50 no version is old enough to stop the walk, so it runs to the end of the chain.
    // With end 50 every version is too new, and the result is an empty list, not null.
    for (const Case& c : cases) {
        json::Ref log = commit_log(repo, c.begin, c.end, c.max);
        ASSERT_TRUE(log);
        EXPECT_EQ(dates(log), c.dates) << c.begin << " " << c.end << " " << c.max;
    }
    json::Ref log = commit_log(repo, 0, 0, 0);
    FID f;
    // The log is newest first, so index 1 is the version of time 200.
    ASSERT_EQ(json_get_bin(json::array_at(log.get(), 1), "commit_fid", f.b.data(), 24), 0);
    EXPECT_EQ(f, middle);
    ASSERT_EQ(json_get_bin(json::array_at(log.get(), 1), "tree_fid", f.b.data(), 24), 0);
    EXPECT_EQ(f.type(), kTypeTree);

    // A removed version is hidden.
    ASSERT_EQ(add_to_remove_list(repo, middle), 0);
    // The removed version drops out, but the walk still passes through it to reach the one of time
    // 100.
    EXPECT_EQ(dates(commit_log(repo, 0, 0, 0)), (std::vector<int>{300, 100}));
}

// The two commits of times 20 and 10 are listed once each; the third step meets the head again and
// ends the walk. The log is still returned, with the error only reported.
TEST_F(Commits, ALoopingChainEndsWithAnError) {
    FID tree = test::write_root(repo, {{"C/a", "1"}});
    FID head = test::write_looping_commits(repo, env.repo_folder(), tree);
    testing::internal::CaptureStderr();
    json::Ref log = commit_log(repo, 0, 0, 0);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(log);
    EXPECT_EQ(dates(log), (std::vector<int>{20, 10}));
    EXPECT_EQ(err, "error: commit chain loops back to " + fid_text(head) + "\n");
}

TEST_F(Commits, RemoveListIsStoredAndLoaded) {
    FID a = test::write_version(repo, {{"C/a", "1"}}, 100);
    FID b = test::write_version(repo, {{"C/a", "2"}}, 200);
    // With no pointer file yet, loading succeeds and leaves the list empty.
    ASSERT_EQ(load_remove_list(repo), 0);  // none stored yet
    EXPECT_EQ(find_in_remove_list(repo, a), -1);
    ASSERT_EQ(add_to_remove_list(repo, a), 0);
    {
        // The flag belongs to the state that the repository lock guards, so the test takes the
        // lock to read it.
        plat::MutexLock g(repo.lock);
        EXPECT_TRUE(repo.remove_pending);
    }
    ASSERT_EQ(save_remove_list(repo), 0);
    std::string pointer = read_host(env.repo_folder() + "/config/commit_remove_list");
    ASSERT_EQ(pointer.size(), 48u);
    FID stored = *fid_from_text(pointer);
    EXPECT_EQ(stored.type(), kTypeBlob);
    ObjectData d = read_object(repo, stored);
    ASSERT_TRUE(d);
    std::string text(reinterpret_cast<char*>(d.data.get()), d.size);
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(text.rfind("{ \"version\": 1, \"remove-list\": [ { \"fid\": \"", 0), 0u) << text;

    // A second handle starts without entries, so what it finds must have come from the device and
    // not from the first handle's memory.
    repository again;
    ASSERT_EQ(open_repository(again, test::DeviceEnv::root, 0, nullptr), 0);
    ASSERT_EQ(load_remove_list(again), 0);
    EXPECT_EQ(find_in_remove_list(again, a), 0);
    EXPECT_EQ(find_in_remove_list(again, b), -1);
    {
        plat::MutexLock g(again.lock);
        EXPECT_FALSE(again.remove_pending);  // in memory only
    }

    // The handle is closed and opened again because load_remove_list returns early while it holds
    // entries and would not read the shortened pointer.
    close_repository(again);
    write_host(env.repo_folder() + "/config/commit_remove_list", pointer.substr(0, 47));
    ASSERT_EQ(open_repository(again, test::DeviceEnv::root, 0, nullptr), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_remove_list(again), -1);
    // Only the start of the message is compared; the rest tells a wrong length from a bad name.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("error: read error: ", 0), 0u);
}

}  // namespace
}  // namespace pm
