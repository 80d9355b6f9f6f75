// The safe write under simulated crashes, and the file helpers around it.
#include "engine/host/safe_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/base/random.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "platform/fs.h"
#include "tests/support/environment.h"
#include "tests/support/test_env.h"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::read_host;
using test::TempDir;
using test::write_host;

class SafeWrite : public testing::Test {
  protected:
    void SetUp() override { test::isolate(); }
    TempDir dir;
};

TEST_F(SafeWrite, ReplacesTheFileAndKeepsThePreviousContent) {
    std::u16string name = dir.engine("sub/deeper/HEADER");
    ASSERT_EQ(write_file_atomic(name, 0, "first", 5), 5);
    ASSERT_EQ(write_file_atomic(name, 0, "second", 6), 6);
    std::string host = dir.host() + "/sub/deeper/HEADER";
    EXPECT_EQ(read_host(host), "second");
    EXPECT_EQ(read_host(host + ".bak"), "first");
    EXPECT_FALSE(fs::exists(host + ".lock"));
    if (test::kPosixModes)
        EXPECT_EQ(fs::status(host).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    // A stale lock file from a run that died is cleared by the next write.
    write_host(host + ".lock", "junk");
    ASSERT_EQ(write_file_atomic(name, 0, "third", 5), 5);
    EXPECT_EQ(read_host(host), "third");

    // Readers take the .bak only when the file itself is missing.
    std::string content;
    ASSERT_EQ(read_file_safe(name, content), 0);
    EXPECT_EQ(content, "third");
    fs::remove(host);
    ASSERT_EQ(read_file_safe(name, content), 0);
    EXPECT_EQ(content, "second");
    fs::remove(host + ".bak");
    EXPECT_EQ(read_file_safe(name, content), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SafeWrite, AFailedWriteLeavesTheOldFile) {
    std::u16string name = dir.engine("f");
    ASSERT_EQ(write_file_atomic(name, 0, "old", 3), 3);
    plat::fs::set_fault_hook(
        [](plat::fs::Op op) { return op == plat::fs::Op::write ? ENOSPC : 0; });
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_file_atomic(name, 0, "new content", 11), -1);
    std::string err = testing::internal::GetCapturedStderr();
    plat::fs::set_fault_hook(nullptr);
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_EQ(read_host(dir.host() + "/f"), "old");
    EXPECT_FALSE(fs::exists(dir.host() + "/f.lock"));
}

// A failed flush is a failed write, whether of the file (the old content
// stays) or of its folder after the rename (the new content is in place but
// may not survive a power cut: the caller must not go on to name it).
std::atomic<int> g_fsyncs, g_failing_fsync;

TEST_F(SafeWrite, AFailedFlushIsReported) {
    struct Case {
        int failing_fsync;
        const char* message;
        const char* content_after;
    };
    for (const Case& c : {Case{1, "write file", "old"}, Case{2, "flush folder", "new"}}) {
        SCOPED_TRACE(c.message);
        std::u16string name = dir.engine("flushed");
        ASSERT_EQ(write_file_atomic(name, 0, "old", 3), 3);
        g_fsyncs = 0;
        g_failing_fsync = c.failing_fsync;
        plat::fs::set_fault_hook([](plat::fs::Op op) {
            return op == plat::fs::Op::fsync && ++g_fsyncs == g_failing_fsync ? EIO : 0;
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(write_file_atomic(name, 0, "new", 3), -1);
        std::string err = testing::internal::GetCapturedStderr();
        plat::fs::set_fault_hook(nullptr);
        EXPECT_NE(err.find(std::string("error: ") + c.message), std::string::npos) << err;
        EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
        EXPECT_EQ(read_host(dir.host() + "/flushed"), c.content_after);
        EXPECT_FALSE(fs::exists(dir.host() + "/flushed.lock"));
    }
}

// The crash is simulated in a child process that ends abruptly before its Nth
// file operation. Whatever N is, a reader must then find the complete old or
// the complete new content, and the next write must work.
std::atomic<int> g_crash_at;
std::atomic<int> g_ops;

#ifndef _WIN32  // the crash is a forked child ended in the middle: no fork on Windows
TEST_F(SafeWrite, ACrashAtAnyStepLeavesOldOrNewContent) {
    std::u16string name = dir.engine("state/subscription.dat");
    std::string old_content(70000, 'o');
    std::string new_content(50000, 'n');
    int completed_at = -1;
    for (int n = 1; n < 40 && completed_at < 0; ++n) {
        fs::remove_all(dir.host() + "/state");
        ASSERT_EQ(write_file_atomic(name, 0, old_content.data(), old_content.size()),
                  static_cast<ssize_t>(old_content.size()));
        pid_t child = fork();
        if (child == 0) {
            g_crash_at = n;
            g_ops = 0;
            plat::fs::set_fault_hook([](plat::fs::Op) {
                if (++g_ops == g_crash_at) _exit(42);
                return 0;
            });
            write_file_atomic(name, 0, new_content.data(), new_content.size());
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) completed_at = n;
        std::string seen;
        ASSERT_EQ(read_file_safe(name, seen), 0) << "crash before operation " << n;
        EXPECT_TRUE(seen == old_content || seen == new_content) << "crash before operation " << n;
        ASSERT_EQ(write_file_atomic(name, 0, "after", 5), 5) << n;
        EXPECT_EQ(read_host(dir.host() + "/state/subscription.dat"), "after");
    }
    EXPECT_GT(completed_at, 5);  // the walk reached past every step of a write
}
#endif

TEST_F(SafeWrite, OpenCreateDirsMakesMissingFolders) {
    int fd = open_create_dirs(dir.engine("a/b/c/file"), 0, 0100);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write_all(fd, "xyz", 3), 3);
    plat::fs::close(fd);
    struct stat st;
    ASSERT_EQ(stat((dir.host() + "/a/b/c/file").c_str(), &st), 0);
    if (test::kPosixModes) EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((dir.host() + "/a/b").c_str(), &st), 0);
    if (test::kPosixModes) EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(read_host(dir.host() + "/a/b/c/file"), "xyz");
    // Native form works the same way.
    std::u16string native = u"C:" + dir.engine().substr(2) + u"/x/y";
    for (char16_t& c : native)
        if (c == u'/') c = u'\\';
    fd = open_create_dirs(native, 0, 0);
    ASSERT_GE(fd, 0);
    plat::fs::close(fd);
    EXPECT_TRUE(fs::exists(dir.host() + "/x/y"));
}

TEST_F(SafeWrite, FileMd5) {
    write_host(dir.host() + "/abc", "abc");
    unsigned char d[16];
    ASSERT_EQ(file_md5(dir.engine("abc"), d), 0);
    EXPECT_EQ(d[0], 0x90);  // md5("abc") = 900150983cd24fb0...
    EXPECT_EQ(d[15], 0x72);
    write_host(dir.host() + "/empty", "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(file_md5(dir.engine("empty"), d), -1);
    EXPECT_EQ(file_md5(dir.engine("missing"), d), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("empty file"), std::string::npos);
    EXPECT_NE(err.find("No such file or directory"), std::string::npos);
}

TEST_F(SafeWrite, TempFileNameHasTheDocumentedShape) {
    pm::test::set_env("TMPDIR", dir.host());
    std::u16string name;
    ASSERT_EQ(temp_file_name(name, u"x_", u".exe"), 0);
    pm::test::unset_env("TMPDIR");
    std::u16string folder = dir.engine();
    ASSERT_EQ(name.substr(0, folder.size() + 3), folder + u"/x_");
    std::u16string digits = name.substr(folder.size() + 3, 8);
    EXPECT_EQ(digits.substr(0, 2), u"00");  // the first attempt was free
    for (char16_t c : digits) EXPECT_TRUE(c >= u'0' && c <= u'9');
    EXPECT_EQ(name.substr(folder.size() + 11), u".exe");
}

// Object files go around the file cache where the file system allows it:
// whatever the length and alignment, the bytes written and read back are the
// same as through the cache, and the descriptor is left as it came.
TEST_F(SafeWrite, UncachedTransfersKeepEveryByte) {
    const size_t align = plat::fs::kUncachedAlign;
    auto align_up = [&](std::vector<uint8_t>& v) {
        return v.data() + (align - reinterpret_cast<uintptr_t>(v.data()) % align) % align;
    };
    std::vector<uint8_t> source(2 * align + (2u << 20));
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    uint8_t* aligned = align_up(source);
    struct Case {
        size_t n;
        size_t shift;  // from an aligned address; 1 takes the cached path
    } cases[] = {{0, 0},
                 {1, 0},
                 {align - 1, 0},
                 {align, 0},
                 {align + 1, 0},
                 {3 * align + 17, 0},
                 {2u << 20, 0},
                 {(2u << 20) + 16, 0},
                 {3 * align + 17, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " bytes, shifted by " << c.shift);
        const uint8_t* data = aligned + c.shift;
        std::u16string name = dir.engine("f");
        int fd = sh_open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write_all_uncached(fd, data, c.n), static_cast<ssize_t>(c.n));
#ifdef __linux__
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_DIRECT, 0);
#endif
        plat::fs::close(fd);
        std::string host = read_host(dir.host() + "/f");
        ASSERT_EQ(host.size(), c.n);
        EXPECT_EQ(std::memcmp(host.data(), data, c.n), 0);

        std::vector<uint8_t> back(uncached_room(c.n) + 2 * align, 0xee);
        uint8_t* into = align_up(back) + c.shift;
        fd = sh_open(name, O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_all_uncached(fd, into, c.n), static_cast<ssize_t>(c.n));
#ifdef __linux__
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_DIRECT, 0);
#endif
        plat::fs::close(fd);
        EXPECT_EQ(std::memcmp(into, data, c.n), 0);
    }
    // A file longer than asked for gives what was asked for.
    int fd = sh_open(dir.engine("f"), O_RDONLY, 0);
    std::vector<uint8_t> back(uncached_room(100) + align);
    uint8_t* into = align_up(back);
    EXPECT_EQ(read_all_uncached(fd, into, 100), 100);
    plat::fs::close(fd);
    EXPECT_EQ(std::memcmp(into, aligned + 1, 100), 0);

    // The safe write the same way.
    std::u16string object = dir.engine("objects/ab/cd");
    WriteMode as_object{.flush = false, .keep_previous = false, .uncached = true};
    ASSERT_EQ(write_file_atomic(object, 0, aligned, 2u << 20, as_object), 2 << 20);
    std::string host = read_host(dir.host() + "/objects/ab/cd");
    ASSERT_EQ(host.size(), 2u << 20);
    EXPECT_EQ(std::memcmp(host.data(), aligned, host.size()), 0);
    EXPECT_FALSE(fs::exists(dir.host() + "/objects/ab/cd.lock"));
    EXPECT_FALSE(fs::exists(dir.host() + "/objects/ab/cd.bak"));
}

TEST_F(SafeWrite, RandomBytesDiffer) {
    unsigned char a[16], b[16];
    ASSERT_EQ(random_bytes(a, 16), 0);
    ASSERT_EQ(random_bytes(b, 16), 0);
    EXPECT_NE(std::memcmp(a, b, 16), 0);
}

}  // namespace
}  // namespace pm
