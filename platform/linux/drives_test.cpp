#include "platform/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/unicode.h"
#include "tests/support/mount.h"
#include "tests/support/test_env.h"

namespace plat {
namespace {

using pm::test::TempDir;

class Drives : public testing::Test {
  protected:
    void SetUp() override { pm::test::isolate(); }
    void TearDown() override { unsetenv("PELLOMAR_DRIVES"); }
};

TEST_F(Drives, CIsTheLocalTreeAndMappedFoldersAreRemovableDrives) {
    TempDir e, f;
    setenv("PELLOMAR_DRIVES",
           ("e=" + e.host() + "/;F=" + f.host() + ";C=/elsewhere;bogus;Q=relative").c_str(), 1);
    auto c = find_drive('C');
    ASSERT_TRUE(c);
    EXPECT_EQ(c->root, "/");  // C: never moves
    auto de = find_drive('e');
    ASSERT_TRUE(de);
    EXPECT_EQ(de->root, e.host());
    EXPECT_EQ(de->type, DriveType::removable);
    EXPECT_TRUE(find_drive('F'));
    EXPECT_FALSE(find_drive('Q'));

    auto drives = list_drives();
    ASSERT_GE(drives.size(), 3u);
    for (size_t i = 1; i < drives.size(); ++i) EXPECT_LT(drives[i - 1].letter, drives[i].letter);

    VolumeInfo info;
    ASSERT_EQ(volume_info('E', info), 0);
    EXPECT_GT(info.total_bytes, 0u);
    EXPECT_EQ(volume_info('Y', info), -1);
    EXPECT_EQ(errno, ENOENT);

    // A stick that is unplugged (its folder gone) is no longer a drive.
    std::filesystem::remove_all(f.host());
    EXPECT_FALSE(find_drive('F'));
}

TEST_F(Drives, NativePathsMapThroughTheTable) {
    TempDir e;
    setenv("PELLOMAR_DRIVES", ("E=" + e.host()).c_str(), 1);
    EXPECT_EQ(native_to_host(u"C:\\usr\\lib").value(), "/usr/lib");
    EXPECT_EQ(native_to_host(u"c:").value(), "/");
    EXPECT_EQ(native_to_host(u"E:\\").value(), e.host());
    EXPECT_EQ(native_to_host(u"E:\\a\\.\\b\\..\\c").value(), e.host() + "/a/c");
    EXPECT_EQ(native_to_host(u"E:\\..\\..\\x").value(), e.host() + "/x");
    EXPECT_FALSE(native_to_host(u"C:foo"));
    EXPECT_FALSE(native_to_host(u"Z:\\x"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(native_to_host(std::u16string(u"C:\\a\0b", 6)));

    // Host paths from outside take the drive with the longest folder.
    EXPECT_EQ(host_to_native(e.host() + "/in/stick").value(), u"E:\\in\\stick");
    EXPECT_EQ(host_to_native(e.host()).value(), u"E:\\");
    EXPECT_EQ(host_to_native("/usr//lib/").value(), u"C:\\usr\\lib");
    EXPECT_EQ(host_to_native("/").value(), u"C:\\");
    // A folder whose name merely starts like the stick's is not on it.
    EXPECT_EQ(host_to_native(e.host() + "x/y").value().substr(0, 3), u"C:\\");
}

TEST_F(Drives, EnginePathsTakeEveryNameAsItIs) {
    TempDir e;
    setenv("PELLOMAR_DRIVES", ("E=" + e.host()).c_str(), 1);
    struct Case {
        const char16_t* engine;
        std::string host;  // empty: refused
    } cases[] = {
        {u"/C/usr/lib", "/usr/lib"},
        {u"/C", "/"},
        {u"/E/", e.host()},
        {u"/E/log 10:30.txt", e.host() + "/log 10:30.txt"},
        {u"/E/back\\slash.txt", e.host() + "/back\\slash.txt"},
        {u"/E/dir:with:colons/C:x", e.host() + "/dir:with:colons/C:x"},
        {u"/E/a/./b/../c", e.host() + "/a/c"},
        {u"/E/../../x", e.host() + "/x"},
        {u"/e/x", ""},     // drive letters are upper case
        {u"/home/x", ""},  // no drive
        {u"/Z/x", ""},     // not present
    };
    for (const Case& c : cases) {
        auto host = native_to_host(c.engine);
        if (c.host.empty())
            EXPECT_FALSE(host) << narrow(c.engine);
        else
            EXPECT_EQ(host.value_or("(none)"), c.host) << narrow(c.engine);
    }
    // And back, from host paths as people type them.
    EXPECT_EQ(host_to_engine(e.host() + "/back\\slash:1").value(), u"/E/back\\slash:1");
    EXPECT_EQ(host_to_engine("/usr//lib/./x/../y/").value(), u"/C/usr/lib/y");
    EXPECT_EQ(host_to_engine("/").value(), u"/C");
    EXPECT_EQ(host_to_engine(e.host()).value(), u"/E");
    EXPECT_EQ(host_to_engine(e.host() + "/d/..").value(), u"/E");
    EXPECT_EQ(host_to_engine(e.host() + "/../x").value(),
              u"/C" + widen(e.host().substr(0, e.host().rfind('/'))) + u"/x");
}

char letter_of(const std::string& root) {
    for (const Drive& d : list_drives())
        if (d.root == root) return d.letter;
    return 0;
}

TEST_F(Drives, MountedVolumesKeepTheirLetters) {
    TempDir images;
    std::string base = "/mnt/pellomar-test-" + std::to_string(getpid());
    // Real volumes: ext4 images mounted under /mnt, where the table looks.
    pm::test::MountedImage a("ext4", images.host(), 8), b("ext4", images.host(), 8);
    if (!a.mount_at(base + "-a")) GTEST_SKIP() << a.skip_reason();
    ASSERT_TRUE(b.mount_at(base + "-b"));
    char la = letter_of(base + "-a"), lb = letter_of(base + "-b");
    ASSERT_GE(la, 'D');
    ASSERT_GE(lb, 'D');
    EXPECT_NE(la, lb);
    EXPECT_EQ(find_drive(la)->type, DriveType::fixed);  // a loop device is no USB stick

    // Unplugging one never renames the other; the same volume, mounted
    // elsewhere, gets its letter back.
    a.unmount();
    EXPECT_EQ(letter_of(base + "-b"), lb);
    EXPECT_FALSE(find_drive(la));
    ASSERT_TRUE(a.mount_at(base + "-a2"));
    EXPECT_EQ(letter_of(base + "-a2"), la);
    std::u16string expected = u"?:\\x";
    expected[0] = static_cast<char16_t>(la);
    EXPECT_EQ(host_to_native(base + "-a2/x").value(), expected);
}

// The disks behind a volume decide which drives share the system's disk. A
// folder given as a drive is a stick of its own, whatever disk the folder
// lies on; a folder of "/" mounted again elsewhere is on the system disk; a
// loop image is a disk of its own.
TEST_F(Drives, VolumesKnowTheirDisksAndMappedFoldersHaveNone) {
    TempDir e, images;
    setenv("PELLOMAR_DRIVES", ("E=" + e.host()).c_str(), 1);
    EXPECT_TRUE(volume_disks('E').empty());
    EXPECT_TRUE(volume_disks('Y').empty());  // not present
    std::vector<std::string> system = volume_disks('c');
    if (system.empty()) GTEST_SKIP() << "\"/\" lies on no block device here";

    std::string base = "/mnt/pellomar-test-disks-" + std::to_string(getpid());
    std::filesystem::create_directories(base + "-bind");
    if (std::system(("mount --bind / " + base + "-bind 2>/dev/null").c_str()) != 0) {
        std::filesystem::remove(base + "-bind");
        GTEST_SKIP() << "cannot bind-mount here (needs root)";
    }
    char bound = letter_of(base + "-bind");
    EXPECT_GE(bound, 'D');
    EXPECT_EQ(volume_disks(bound), system);
    std::system(("umount " + base + "-bind").c_str());
    std::filesystem::remove(base + "-bind");

    pm::test::MountedImage image("ext4", images.host(), 8);
    if (!image.mount_at(base + "-loop")) GTEST_SKIP() << image.skip_reason();
    std::vector<std::string> loop = volume_disks(letter_of(base + "-loop"));
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_EQ(loop[0].rfind("loop", 0), 0u) << loop[0];
    EXPECT_NE(loop, system);
}

}  // namespace
}  // namespace plat
