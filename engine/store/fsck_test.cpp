/*
 * Runs fsck on repositories with real object files and checks its result, its printed lines and
 * which files survive. The fixture creates an empty repository under the device root; a test then
 * adds versions or loose objects, sometimes damages a file, and runs the check. Where the check
 * must start from what the device holds, a second handle is opened on the same root, because the
 * first keeps its registry of objects in memory.
 */
#include "engine/store/fsck.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/store/commit_remove_list.h"
#include "engine/store/repository.h"
#include "tests/support/test_env.h"
#include "tests/support/versions.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::write_host;

class Fsck : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0); }
    std::string path_of(const FID& f) {
        return env.repo_folder() + "/" + plat::narrow(fid_object_path(f));
    }
    // A blob's FID follows from its content, length and type alone, so a test can find the file of
    // a given content without having kept the FID from when it was written.
    FID blob(const std::string& c) { return *calc_fid(c.data(), c.size(), kTypeBlob); }
    // Both streams are captured around the call, and the captures end before any expectation runs,
    // so failure messages are not swallowed. Text the caller does not ask for is dropped.
    int run(std::string* out = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = fsck(repo);
        std::string o = testing::internal::GetCapturedStdout(),
                    e = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        if (err) *err = e;
        return r;
    }
    test::DeviceEnv env;
    repository repo;
};

// With no head commit nothing can be marked reachable, so every object would look like garbage.
// fsck counts the missing head as an error and returns before it lists anything to delete.
TEST_F(Fsck, WithoutAVersionNothingIsDeleted) {
    FID stray;
    ASSERT_EQ(write_object(repo, kTypeBlob, "stray", 5, &stray), 0);
    std::string err;
    EXPECT_EQ(run(nullptr, &err), -1);
    EXPECT_NE(err.find("error: resolve the error above first"), std::string::npos);
    EXPECT_TRUE(fs::exists(path_of(stray)));
}

TEST_F(Fsck, UnknownFilesGoDotFilesStayLeftoversAreRemoved) {
    test::write_version(repo, {{"C/keep", "kept content"}}, 100);
    FID leftover;
    ASSERT_EQ(write_object(repo, kTypeBlob, "from a failed run", 17, &leftover), 0);
    // Folder AB is number 1 of the 256 that are scanned: 0 * 16 + 1.
    fs::create_directories(env.repo_folder() + "/objects/AB");
    write_host(env.repo_folder() + "/objects/AB/readme.txt", "?");
    // The scan skips names starting with a dot before it tries to read them as FIDs, while
    // readme.txt reaches that step, fails it and is removed.
    write_host(env.repo_folder() + "/objects/AB/.hidden", "?");
    std::string out, err;
    ASSERT_EQ(run(&out, &err), 0) << err;
    EXPECT_NE(err.find("unknown file, remove it: "), std::string::npos);
    EXPECT_FALSE(fs::exists(env.repo_folder() + "/objects/AB/readme.txt"));
    EXPECT_TRUE(fs::exists(env.repo_folder() + "/objects/AB/.hidden"));
    EXPECT_FALSE(fs::exists(path_of(leftover)));
    EXPECT_TRUE(fs::exists(path_of(blob("kept content"))));
    EXPECT_NE(out.find("- " + fid_text(leftover) + " is not reachable, remove it\n"),
              std::string::npos);
    EXPECT_NE(out.find("removing " + fid_text(leftover) + " ...\n"), std::string::npos);
}

TEST_F(Fsck, ARemovedVersionFreesOnlyWhatItAloneUsed) {
    test::write_version(repo, {{"C/shared", "in every version"}, {"C/old", "first only"}}, 100);
    // The version to be removed sits between two others, so the walk from the head must pass
    // through it to reach the first one.
    FID middle = test::write_version(
        repo, {{"C/shared", "in every version"}, {"C/mid", "middle only"}}, 200);
    test::write_version(repo, {{"C/shared", "in every version"}, {"C/new", "last only"}}, 300);
    ASSERT_EQ(add_to_remove_list(repo, middle), 0);
    ASSERT_EQ(save_remove_list(repo), 0);
    ASSERT_EQ(run(), 0);
    {
        plat::MutexLock g(repo.lock);
        EXPECT_FALSE(repo.remove_pending);
    }
    EXPECT_FALSE(fs::exists(path_of(blob("middle only"))));
    for (const char* kept : {"in every version", "first only", "last only"})
        EXPECT_TRUE(fs::exists(path_of(blob(kept)))) << kept;
    // The walk marks a removed commit before it consults the remove list, then follows its parents
    // but not its tree.
    EXPECT_TRUE(fs::exists(path_of(middle)));  // the version list passes through it

    // A new handle (the engine restarted) still reaches the older versions,
    // and the next check passes through the removed commit.
    repository again;
    ASSERT_EQ(open_repository(again, test::DeviceEnv::root, 0, nullptr), 0);
    json::Ref log = commit_log(again, 0, 0, 0);
    // Three commits were written and one is on the remove list, which leaves two in the log.
    ASSERT_EQ(json::array_length(log.get()), 2u);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsck(again), 0);
    testing::internal::GetCapturedStdout();
    for (const char* kept : {"in every version", "first only", "last only"})
        EXPECT_TRUE(fs::exists(path_of(blob(kept)))) << kept;
}

TEST_F(Fsck, AMissingTreeIsReportedAndCountsNothing) {
    test::write_version(repo, {{"C/dir/file", "x"}, {"C/other", "y"}}, 100);
    FID head;
    ASSERT_EQ(read_head(repo, &head), 0);
    commit_object* c = lookup_commit(repo, head);
    ASSERT_EQ(parse_object(repo, *c, parse_commit), 0);
    // Only the tree's file goes; the commit naming it stays readable, so the tree is still
    // registered when the commit is parsed.
    fs::remove(path_of(c->tree->fid));
    repository fresh;
    ASSERT_EQ(open_repository(fresh, test::DeviceEnv::root, 0, nullptr), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A missing object is printed but not counted as an error, hence the result 0.
    EXPECT_EQ(fsck(fresh), 0);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("! " + fid_text(c->tree->fid) + " is not on disk\n"), std::string::npos)
        << out;
}

TEST_F(Fsck, ABadObjectStopsTheCleanUp) {
    test::write_version(repo, {{"C/a", "1"}}, 100);
    FID leftover;
    ASSERT_EQ(write_object(repo, kTypeBlob, "leftover", 8, &leftover), 0);
    FID head;
    ASSERT_EQ(read_head(repo, &head), 0);
    std::string file = test::read_host(path_of(head));
    // Offset 20 lies past the 16-byte header, in the encrypted block. The length stays right, so
    // the size check passes and the checksum has to catch the change.
    file[20] ^= 1;  // the head commit no longer decrypts
    write_host(path_of(head), file);
    // parse_object returns early for an object already parsed, so the damage is sure to be noticed
    // only by a handle that has not read the commit yet.
    repository fresh;
    ASSERT_EQ(open_repository(fresh, test::DeviceEnv::root, 0, nullptr), 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(fsck(fresh), -1);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bad file: "), std::string::npos);
    EXPECT_NE(err.find("warning: failed to check dir "), std::string::npos);
    // The leftover is unreachable, yet one unreadable object is enough to keep all of the deletion
    // from starting.
    EXPECT_TRUE(fs::exists(path_of(leftover)));
}

// The walk drops objects it has already seen, so a loop ends and is no error in itself. Without
// that set this test would never return.
TEST_F(Fsck, LoopingCommitsDoNotHangTheCheck) {
    FID tree = test::write_root(repo, {{"C/a", "looped"}});
    test::write_looping_commits(repo, env.repo_folder(), tree);
    std::string err;
    EXPECT_EQ(run(nullptr, &err), 0) << err;
    EXPECT_TRUE(fs::exists(path_of(blob("looped"))));
}

}  // namespace
}  // namespace pm
