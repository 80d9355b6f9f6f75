// The repository on real file systems: ext4 through the kernel, and exFAT
// (the usual format of USB sticks: no permissions, no hard links) through the
// FUSE driver. Skipped, with the reason, where images cannot be mounted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/store/fsck.h"
#include "engine/store/keys.h"
#include "engine/store/object.h"
#include "engine/store/repository.h"
#include "tests/support/environment.h"
#include "tests/support/mount.h"
#include "tests/support/test_env.h"
#include "tests/support/versions.h"

namespace pm {
namespace {

class RealFileSystem : public testing::TestWithParam<const char*> {};

TEST_P(RealFileSystem, RepositoryLifecycle) {
    test::isolate();
    test::TempDir images, home;
    test::MountedImage image(GetParam(), images.host());
    std::string where = images.host() + "/mnt";
    if (!image.mount_at(where)) GTEST_SKIP() << image.skip_reason();
    pm::test::set_env("PELLOMAR_DRIVES", "E=" + where);
    pm::test::set_env("HOME", home.host());
    pm::test::set_env("USERPROFILE", home.host());

    const uint8_t pw[16] = {'p', 'w'};
    repository repo;
    ASSERT_EQ(create_repository(repo, u"E:/", pw), 0);
    std::vector<FID> fids;
    for (int i = 0; i < 20; ++i) {
        std::string c(static_cast<size_t>(i) * 5000 + 1, static_cast<char>('a' + i));
        FID f;
        ASSERT_EQ(write_object(repo, kTypeBlob, c.data(), c.size(), &f), 0);
        fids.push_back(f);
    }
    // The safe write over an existing file (volume information): works also
    // where hard links do not, keeping the old content as .bak.
    ASSERT_EQ(change_password(repo, pw, nullptr), 0);
    EXPECT_TRUE(std::filesystem::exists(where + "/Pellomar.Backup/volminf.tovu.bak"));
    close_repository(repo);

    ASSERT_EQ(open_repository(repo, u"E:/", 0, nullptr), 0);
    {
        plat::MutexLock g(repo.lock);
        EXPECT_EQ(repo.key_count, 2);
    }
    for (const FID& f : fids) {
        ObjectData d = read_object(repo, f);
        ASSERT_TRUE(d);
        EXPECT_EQ(d.size, f.size());
    }
    // Versions and a check on the real file system.
    test::write_version(repo, {{"C/x", "first"}}, 100);
    FID second = test::write_version(repo, {{"C/x", "second"}}, 200);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fsck(repo), 0);
    testing::internal::GetCapturedStdout();
    FID head;
    ASSERT_EQ(read_head(repo, &head), 0);
    EXPECT_EQ(head, second);
    EXPECT_GT(refresh_free_space(repo), 0u);
    EXPECT_LE(volume_space(repo).total, 64u << 20);  // the image's volume, not the host's
    close_repository(repo);
    testing::internal::CaptureStderr();
    EXPECT_EQ(destroy_repository(u"E:/"), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(where + "/Pellomar.Backup"));
    pm::test::unset_env("PELLOMAR_DRIVES");
}

INSTANTIATE_TEST_SUITE_P(Images, RealFileSystem, testing::Values("ext4", "exfat"));

}  // namespace
}  // namespace pm
