/*
 * Exercises the sh_ calls on real temporary folders: each test sets up files through host paths,
 * acts through engine or native paths, and checks the outcome on the host side or through errno.
 * The cases cover both path forms, the length limit, making and removing trees, and listings of
 * drives and folders. Drives are mapped through the PELLOMAR_DRIVES environment variable, which is
 * state of the whole process, so the fixture clears it after each test.
 */
#include "engine/host/file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/base/path.h"
#include "platform/fs.h"
#include "platform/unicode.h"
#include "tests/support/environment.h"
#include "tests/support/mount.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_host;

class ShFcntl : public testing::Test {
  protected:
    // Runs before each test body, so the body may change PELLOMAR_DRIVES afterwards without
    // undoing the isolation.
    void SetUp() override { test::isolate(); }
    void TearDown() override { pm::test::unset_env("PELLOMAR_DRIVES"); }
    TempDir dir;
};

TEST_F(ShFcntl, EitherFormReachesTheSameFile) {
    write_host(dir.host() + "/a.txt", "hello");
    std::u16string engine = dir.engine("a.txt");
    std::u16string native = engine;
    ASSERT_EQ(to_native_path(native), 0);
    // Guards the rest of the test: if the conversion had left the path in engine form, both
    // sh_stat calls would take the same route and prove nothing.
    ASSERT_EQ(native.substr(0, 3), u"C:\\");
    FileStatus a, b;
    ASSERT_EQ(sh_stat(engine, a), 0);
    ASSERT_EQ(sh_stat(native, b), 0);
    EXPECT_EQ(a.size, 5);
    EXPECT_EQ(a.mode & kModeFile, kModeFile);
    EXPECT_EQ(a.mtime, b.mtime);
    ASSERT_EQ(sh_stat(dir.engine(), a), 0);
    EXPECT_EQ(a.mode & kModeFolder, kModeFolder);

    ASSERT_EQ(sh_rename(engine, dir.engine("b.txt")), 0);
    write_host(dir.host() + "/c.txt", "other");
    ASSERT_EQ(sh_rename(dir.engine("b.txt"), dir.engine("c.txt")), 0);  // replaces
    EXPECT_EQ(test::read_host(dir.host() + "/c.txt"), "hello");
    EXPECT_EQ(sh_unlink(dir.engine("c.txt")), 0);
    // The second unlink of the same name shows that the system's errno reaches the caller
    // unchanged.
    EXPECT_EQ(sh_unlink(dir.engine("c.txt")), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ShFcntl, PathsOf4096UnitsOrMoreFailEveryOperation) {
    // The short path exists; padding with "/." keeps it naming the same
    // folder while making it too long.
    std::u16string p = dir.engine();
    while (p.size() < kPathMax) p += u"/.";
    // The loop adds two units at a time, so an odd starting length ends at kPathMax + 1. Cutting
    // to exactly kPathMax tests the first length that must fail, and the cut may leave a "/" at
    // the end, which the next line replaces.
    p.resize(kPathMax);
    if (p.back() == u'/') p.back() = u'.';
    FileStatus st;
    EXPECT_EQ(sh_stat(p, st), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(sh_open(p, O_RDONLY, 0), -1);
    EXPECT_EQ(sh_mkdir(p), -1);
    EXPECT_EQ(sh_rmdir(p), -1);
    EXPECT_EQ(sh_unlink(p), -1);
    EXPECT_EQ(sh_rename(p, dir.engine("x")), -1);
    // Here the good path comes first and the long one second, the reverse of the sh_rename case,
    // so the check of the second argument is covered as well.
    EXPECT_EQ(sh_move(dir.engine(), p), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(sh_exchange(dir.engine(), p), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(sh_sync_volume(p), -1);
    EXPECT_EQ(sh_opendir(p), nullptr);
    p.resize(kPathMax - 1);
    // One unit below the limit may succeed or fail for another reason; only a failure with
    // ENAMETOOLONG breaks the test.
    EXPECT_NE(sh_stat(p, st) == -1 && errno == ENAMETOOLONG, true);
}

TEST_F(ShFcntl, MkdirsAndRemoveTree) {
    ASSERT_EQ(sh_mkdirs(dir.engine("x/y/z")), 0);
    EXPECT_TRUE(fs::is_directory(dir.host() + "/x/y/z"));
    write_host(dir.host() + "/x/f1", "1");
    write_host(dir.host() + "/x/y/f2", "2");
    // A link inside the tree goes; what it points to stays.
    TempDir outside;
    write_host(outside.host() + "/keep", "k");
    // Wine makes no symbolic links: the tree is then removed without one.
    std::error_code ec;
    // The overload with an error code does not throw, and the code is left unread on purpose:
    // without the link the checks below still hold.
    fs::create_directory_symlink(outside.host(), dir.host() + "/x/y/link", ec);
    // Goes through sh_remove, which sees a folder and passes it to sh_remove_tree; the files, the
    // nested folders and the link are all removed on the way up.
    EXPECT_EQ(sh_remove(dir.engine("x")), 0);
    EXPECT_FALSE(fs::exists(dir.host() + "/x"));
    EXPECT_TRUE(fs::exists(outside.host() + "/keep"));
}

TEST_F(ShFcntl, RemoveTreeReportsWhatItCannotRemoveAndGoesOn) {
    // Something in the tree that cannot go: a read-only folder for a user, a
    // mount point (busy) for root, who ignores permissions.
    ASSERT_EQ(sh_mkdirs(dir.engine("t/stuck")), 0);
    write_host(dir.host() + "/t/free", "f");
    std::string stuck = dir.host() + "/t/stuck";
    bool mounted = false;
#ifdef _WIN32
    GTEST_SKIP() << "a folder nobody may empty is made with Linux modes or a mount";
#endif
    if (test::can_mount()) {
        mounted = test::mount_tmpfs(stuck, "64k");
        if (!mounted)
            GTEST_SKIP()
                << "running as root without the right to mount: cannot make a folder unremovable";
    } else {
        write_host(stuck + "/inside", "s");
        // Read and execute bits remain, so the folder can be listed, but without the write bit
        // "inside" cannot be unlinked. The failure then climbs: "stuck" is not empty, so "t"
        // cannot go either.
        chmod(stuck.c_str(), 0500);
    }
    // The return value says only that something stayed; which entry it was appears in the messages
    // on standard error.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sh_remove_tree(dir.engine("t")), -1);
    std::string err = testing::internal::GetCapturedStderr();
    // Detached before the checks, so the mount is gone whatever they find.
    if (mounted) test::detach_mount(stuck);
    EXPECT_NE(err.find("stuck"), std::string::npos) << err;
    // Shows that the walk went on past the failure, in whichever order the file system listed the
    // two entries.
    EXPECT_FALSE(fs::exists(dir.host() + "/t/free"));
    EXPECT_TRUE(fs::exists(stuck));
}

TEST_F(ShFcntl, ListingOfRootGivesDrivesAndFoldersGiveEntries) {
    TempDir stick;
    pm::test::set_env("PELLOMAR_DRIVES", "E=" + stick.host() + ";G=/no/such/folder");
    // A set, because neither the order of the drives nor that of the folder entries is part of the
    // contract.
    std::set<std::u16string> roots;
    auto l = sh_opendir(u"/");
    ASSERT_NE(l, nullptr);
    std::u16string name;
    while (l->next(name)) roots.insert(name);
    EXPECT_TRUE(roots.count(u"/C/"));
    EXPECT_TRUE(roots.count(u"/E/"));
    EXPECT_FALSE(roots.count(u"/G/"));  // a mapped folder that is missing is no drive

    write_host(stick.host() + "/on-stick", "x");
    std::set<std::u16string> names;
    l = sh_opendir(u"/E/");
    ASSERT_NE(l, nullptr);
    while (l->next(name)) names.insert(name);
    // Compared as a whole, so a missing "." or a stray extra entry fails the test too.
    EXPECT_EQ(names, (std::set<std::u16string>{u".", u"..", u"on-stick"}));
    FileStatus st;
    EXPECT_EQ(sh_stat(u"E:\\on-stick", st), 0);
    EXPECT_EQ(sh_stat(u"/E/on-stick", st), 0);
    // ".." never climbs above a drive's root, as on Windows: these name the
    // file on the stick, never the one beside the stick's folder.
    std::string escaped_name = "escaped-" + std::to_string(getpid());
    // Placed in the parent of the stick's folder, where a ".." that climbed out would find it. The
    // process id keeps runs side by side from sharing the name.
    write_host(stick.host() + "/../" + escaped_name, "x");
    std::u16string escaped = plat::widen(escaped_name);
    EXPECT_EQ(sh_stat(u"/E/../" + escaped, st), -1);
    EXPECT_EQ(sh_stat(u"E:\\..\\..\\" + escaped, st), -1);
    // Both ".." stop at the root, so this is "/E/on-stick" again.
    EXPECT_EQ(sh_stat(u"/E/../../on-stick", st), 0);
    // The file lies outside the stick's folder, so it is removed by hand.
    fs::remove(stick.host() + "/../" + escaped_name);
}

}  // namespace
}  // namespace pm
