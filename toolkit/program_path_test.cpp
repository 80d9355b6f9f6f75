/*
 * Runs the path functions against the real file system. The helpers native and host convert
 * between the two path forms, so a name returned by the code under test can be created or linked
 * with host calls. The fixture points TMPDIR at a fresh folder, which makes the first counter
 * value predictable and lets a test occupy every candidate name.
 */
#include "toolkit/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace {

// The inverse of host below: "/tmp/a" becomes "C:\tmp\a".
t_str native(const std::string& host) {
    t_str p = plat::widen("C:" + host);
    for (char16_t& c : p)
        if (c == u'/') c = u'\\';
    return p;
}

std::string host(const t_str& native) {
    // Dropping two characters removes the drive letter and its colon.
    std::string h = plat::narrow(std::u16string_view(native).substr(2));
    for (char& c : h)
        if (c == '\\') c = '/';
    return h;
}

TEST(ProgramPath, OwnFolderAndPathsBesideIt) {
    t_errorChain chain;
    t_str self, image;
    ASSERT_FALSE(failed(ownPath(chain, self)));
    EXPECT_EQ(self.substr(0, 3), u"C:\\");
    // This ties the test to the name of the test executable.
    EXPECT_EQ(std::u16string_view(self.fileNamePart()), u"toolkit_plain_tests");
    ASSERT_FALSE(failed(programRelativePath(chain, image, u"image", u"RT_Face.bmp")));
    t_str folder;
    ASSERT_TRUE(self.parentDirectory(folder));
    EXPECT_EQ(image, folder + u"\\image\\RT_Face.bmp");
    EXPECT_TRUE(chain.empty());
}

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        pm::test::isolate();
        setenv("TMPDIR", dir_.host().c_str(), 1);
    }
    // Later tests in the same process must not inherit a folder that is gone.
    void TearDown() override { unsetenv("TMPDIR"); }
    pm::test::TempDir dir_;
};

TEST_F(TempFolder, NamesAreFreeAndNeverADanglingLink) {
    t_errorChain chain;
    t_str first, second, third;
    ASSERT_FALSE(failed(temporaryFileName(chain, first, u"pm", u"tmp")));
    t_str folder;
    ASSERT_TRUE(first.parentDirectory(folder));
    EXPECT_EQ(folder, native(dir_.host()));
    std::u16string name = first.fileNamePart();
    // Two letters of prefix, three digits, three digits, the dot and three letters of extension
    // make 12.
    EXPECT_EQ(name.size(), 12u);
    EXPECT_EQ(name.substr(0, 5), u"pm000");
    EXPECT_EQ(std::u16string_view(first.extension()), u"tmp");

    pm::test::write_host(host(first), "");
    ASSERT_FALSE(failed(temporaryFileName(chain, second, u"pm", u"tmp")));
    EXPECT_NE(second, first);
    // The link's target does not exist, so a check that followed links would take this name for
    // free.
    ASSERT_EQ(symlink("/nonexistent/target", host(second).c_str()), 0);
    ASSERT_FALSE(failed(temporaryFileName(chain, third, u"pm", {})));
    EXPECT_NE(third, second);
    EXPECT_EQ(third.back(), u'.');  // no extension: the name still ends in the dot
    EXPECT_TRUE(chain.empty());
}

TEST_F(TempFolder, AThousandTakenNamesFail) {
    // Every name of this second and the next two, so the clock cannot step
    // past them while the names are tried.
    long now = static_cast<long>(std::time(nullptr));
    for (long t = now; t < now + 3; ++t)
        for (int i = 0; i < 1000; ++i) {
            char name[32];
            // The same layout as the code's own format, with the clock modulo 1000, so that these
            // files hit its candidates exactly. Three seconds of 1000 counters make 3000 files.
            std::snprintf(name, sizeof name, "/x%03d%03ld.bin", i, t % 1000);
            pm::test::write_host(dir_.host() + name, "");
        }
    t_errorChain chain;
    t_str out(u"untouched");
    EXPECT_TRUE(failed(temporaryFileName(chain, out, u"x", u"bin")));
    EXPECT_EQ(chain.join(), u"创建临时文件失败：找不到可用的文件名。");
    // The output must survive a failed call.
    EXPECT_EQ(out, u"untouched");
}

TEST_F(TempFolder, ReadOnlyComesAndGoes) {
    std::string file = dir_.host() + "/f";
    pm::test::write_host(file, "x");
    // Group write is set on purpose: clearing the attribute gives write permission back to the
    // owner alone, so 0664 ends as 0644.
    chmod(file.c_str(), 0664);
    auto mode = [&] {
        struct stat st;
        // No permission bits can equal -1, so a failed stat shows up as a mismatch.
        return ::stat(file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    t_errorChain chain;
    EXPECT_FALSE(failed(setReadOnly(native(file), chain, true)));
    EXPECT_EQ(mode(), 0444);
    EXPECT_FALSE(failed(setReadOnly(native(file), chain, false)));
    EXPECT_EQ(mode(), 0644);
    EXPECT_TRUE(failed(setReadOnly(native(file + "-missing"), chain, true)));
    EXPECT_EQ(chain.join(), systemErrorText(ENOENT) + u"\r\n设置文件属性失败");
}

}  // namespace
