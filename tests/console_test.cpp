// The console's repository commands, run as real processes against real
// repositories on a folder-backed drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/base/digest.h"
#include "engine/store/commit_remove_list.h"
#include "engine/store/file.h"
#include "engine/store/fsck.h"
#include "engine/store/repository.h"
#include "tests/support/process.h"
#include "tests/support/test_env.h"
#include "tests/support/versions.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::run;

const std::string kEngine = pm::test::program(PELLOMAR_ENGINE);
const char kPrompt[] = "--- Press <ENTER> to quit ---";

class Console : public testing::Test {
  protected:
    test::DeviceEnv env;
    repository repo;
};

TEST_F(Console, AutocheckWalksEveryVersion) {
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    FID first = test::write_version(
        repo, {{"C/docs/a.txt", "alpha"}, {"C/empty-file", ""}, {"C/empty-dir/", ""}}, 100);
    // A large file, stored as blocks, in the second version.
    FID second = test::write_version(
        repo, {{"C/docs/a.txt", "alpha2"}, {"C/big", std::string(kBlockLength + 100, 'L')}}, 200);
    close_repository(repo);

    auto r = run({kEngine, "console", "autocheck", "E:\\"}, "\n", 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("COMMIT | " + fid_text(second) + "\n  TREE | ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nCOMMIT | " + fid_text(first) + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n    TREE | "), std::string::npos);    // a folder below the root
    EXPECT_NE(r.out.find("\n      FILE | "), std::string::npos);  // /C/big: root, C, then the file
    EXPECT_EQ(r.out.substr(r.out.size() - 7 - sizeof kPrompt + 1),
              std::string("\nDone.\n") + kPrompt);

    // A host path of the drive works as well as its letter.
    r = run({kEngine, "console", "autocheck", env.stick()}, "\n", 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST_F(Console, AutocheckFindsADamagedObject) {
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    test::write_version(repo, {{"C/a", "content that will be swapped"}}, 100);
    // Another object's valid file under this name: it decrypts, but its
    // content no longer gives its name.
    FID a = *calc_fid("content that will be swapped", 28, kTypeBlob);
    FID other;
    ASSERT_EQ(write_object(repo, kTypeBlob, "a different content of 28 b.", 28, &other), 0);
    std::vector<uint8_t> sealed;
    {
        plat::MutexLock g(repo.lock);
        sealed = seal_object(a, reinterpret_cast<const uint8_t*>("a different content of 28 b."),
                             repo.data_keys.data(), 0);
    }
    test::write_host(env.repo_folder() + "/" + plat::narrow(fid_object_path(a)),
                     std::string(sealed.begin(), sealed.end()));
    close_repository(repo);
    auto r = run({kEngine, "console", "autocheck", "E:\\"}, "\n");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.err.find("error: " + fid_text(a) + ": check sum not match\n"), std::string::npos)
        << r.err;
}

// Objects are verified on worker threads ahead of the walk: a damaged one
// among many small files, a damaged block of a large file and a missing
// object are each reported when the walk reaches them, after the listing of
// everything before them, and the check fails.
TEST_F(Console, AutocheckFindsDamageAmongObjectsVerifiedAhead) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i)
        files["C/many/f" + std::to_string(100 + i)] = "small file " + std::to_string(i);
    std::string big(3 * kBlockLength + 7, 'x');
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = static_cast<char>('a' + (i / kBlockLength));
    files["C/z-big"] = big;
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    test::write_version(repo, files, 100);
    test::write_version(repo, files, 200);  // the same objects twice
    close_repository(repo);
    FID small = *calc_fid("small file 20", 13, kTypeBlob);
    FID block = *calc_fid(big.data() + kBlockLength, kBlockLength, kTypeBlob);
    const std::string objects = env.repo_folder() + "/";
    const std::string clean = run({kEngine, "console", "autocheck", "E:\\"}, "\n", 60000).out;
    ASSERT_NE(clean.find("Done."), std::string::npos) << clean;

    enum Damage { flipped, missing };
    const struct {
        FID fid;
        Damage damage;
        std::string said;
    } cases[] = {
        {small, flipped, "failed to read file(" + fid_text(small) + ")"},
        {block, flipped, "failed to read file(" + fid_text(block) + ")"},
        {block, missing, "failed to read file(" + fid_text(block) + ")"},
    };
    for (const auto& c : cases) {
        const std::string path = objects + plat::narrow(fid_object_path(c.fid));
        const std::string kept = test::read_host(path);
        if (c.damage == flipped) {
            std::string bad = kept;
            bad[bad.size() / 2] ^= 1;
            test::write_host(path, bad);
        } else {
            fs::remove(path);
        }
        auto r = run({kEngine, "console", "autocheck", "E:\\"}, "\n", 60000);
        EXPECT_EQ(r.exit_code, 255) << fid_text(c.fid);
        EXPECT_NE(r.err.find("error: " + c.said + "\n"), std::string::npos) << r.err;
        // What was listed is the clean run's listing up to the damage.
        const std::string listed = r.out.substr(0, r.out.find("--- Press <ENTER>"));
        EXPECT_EQ(clean.rfind(listed, 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("Done."), std::string::npos);
        test::write_host(path, kept);
    }
}

TEST_F(Console, AutocheckAsksForThePasswordOfAProtectedDevice) {
    uint8_t digest[16];
    md5("right", 5, digest);
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, digest), 0);
    test::write_version(repo, {{"C/a", "1"}}, 100);
    close_repository(repo);
    env.as_other_host();  // no stored write key: only the password opens it

    auto r = run({kEngine, "console", "autocheck", "E:\\"}, "wrong\nright\n\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Password: Password: COMMIT | ", 0), 0u) << r.out;

    r = run({kEngine, "console", "autocheck", "E:\\"}, "wrong\r\n\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Password: Password: ");

    r = run({kEngine, "console", "autocheck"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "usage: autocheck <REPOSITORY>\n  sample: autocheck I:\\\n");
    r = run({kEngine, "console", "autocheck", "Q:\\"});
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.err.find("error: failed to open repository(Q:\\)"), std::string::npos) << r.err;
}

TEST_F(Console, CommitLogListsVersionsAndTheRemoveList) {
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    FID a = test::write_version(repo, {{"C/a", "1"}}, 100);
    FID b = test::write_version(repo, {{"C/a", "2"}}, 200);
    FID c = test::write_version(repo, {{"C/a", "3"}}, 300);
    ASSERT_EQ(add_to_remove_list(repo, b), 0);
    ASSERT_EQ(save_remove_list(repo), 0);
    close_repository(repo);
    auto r = run({kEngine, "console", "commit-log", "E:\\"}, "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, fid_text(c) + " 300 \n" + fid_text(b) + " 200 -\n" + fid_text(a) +
                         " 100 \n- " + fid_text(b) + "\n" + kPrompt);
    r = run({kEngine, "console", "commit-log"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "usage: commit-log <REPOSITORY>\n  sample: commit-log I:\\\n");
}

// The check of the device frees what only a removed version used; the full
// check must not take that for damage.
TEST_F(Console, AutocheckPassesAfterAVersionWasRemovedAndFreed) {
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    test::write_version(repo, {{"C/a", "1"}}, 100);
    FID b = test::write_version(repo, {{"C/a", "only in the second version"}}, 200);
    test::write_version(repo, {{"C/a", "3"}}, 300);
    ASSERT_EQ(add_to_remove_list(repo, b), 0);
    ASSERT_EQ(save_remove_list(repo), 0);
    ASSERT_EQ(fsck(repo), 0);
    close_repository(repo);
    auto r = run({kEngine, "console", "autocheck", "E:\\"}, "\n", 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("COMMIT | " + fid_text(b) + "\n\nCOMMIT | "), std::string::npos) << r.out;
}

TEST_F(Console, LoopingVersionsEndWithAnError) {
    ASSERT_EQ(create_repository(repo, test::DeviceEnv::root, nullptr), 0);
    FID tree = test::write_root(repo, {{"C/a", "1"}});
    FID head = test::write_looping_commits(repo, env.repo_folder(), tree);
    close_repository(repo);
    auto check = run({kEngine, "console", "autocheck", "E:\\"}, "\n");
    // The made-up names fail the check before the loop is even reached.
    EXPECT_EQ(check.exit_code, 255);
    EXPECT_NE(check.err.find(fid_text(head) + ": check sum not match"), std::string::npos)
        << check.err;
    auto log = run({kEngine, "console", "commit-log", "E:\\"}, "\n");
    EXPECT_EQ(log.exit_code, 0);
    EXPECT_EQ(std::count(log.out.begin(), log.out.end(), '\n'), 2);
}

}  // namespace
}  // namespace pm
