/*
 * Exercises the registry wrapper together with the file store beneath it. The fixture gives each
 * test an empty folder as the registry, where a key is a folder and its values lie in a file named
 * .values. Tests write through t_reg and read back through it, or look at the files directly to
 * check permissions, leftovers and damaged content. The last test uses two processes, since values
 * have to survive writers that know nothing of each other.
 */
#include "toolkit/reg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kKey = u"Software\\Pellomar\\Test";

class Registry : public ::testing::Test {
  protected:
    void SetUp() override {
        pm::test::isolate();
        // The variable redirects the store to the test's folder, so the real registry of the user
        // running the tests stays out of play.
        setenv("PELLOMAR_REGISTRY", dir_.host().c_str(), 1);
    }
    void TearDown() override { unsetenv("PELLOMAR_REGISTRY"); }

    // The letter case here has to match kKey, because the file system may tell cases apart even
    // though key lookups do not.
    std::string keyFolder(const char* root) const {
        return dir_.host() + "/" + root + "/Software/Pellomar/Test";
    }
    static int modeOf(const std::string& path) {
        struct stat st;
        // A missing path gives -1, which no expected mode equals.
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }

    pm::test::TempDir dir_;
};

TEST_F(Registry, ValuesOfEveryKindSurviveReopening) {
    const uint32_t dword = 0x12345678;
    const uint64_t qword = 0x0102030405060708;
    // The length is given because the first byte is zero, at which a plain C string would end.
    const std::string binary("\x00\xff\n\"", 4);
    const std::u16string odd = u"C:\\路径 \"quoted\"\n\xD800 end";  // a lone surrogate too
    {
        // The writing key lives in its own scope and is destroyed before the second one opens, so
        // the reads below do not depend on its state.
        t_errorChain chain;
        t_reg key(regRoot::currentUser);
        ASSERT_FALSE(failed(key.open(chain, kKey, true)));
        EXPECT_EQ(key.path(), u"HKEY_CURRENT_USER\\Software\\Pellomar\\Test");
        EXPECT_FALSE(failed(key.writeString(chain, odd, u"Text")));
        EXPECT_FALSE(failed(key.writeString(chain, u"old", u"Setup")));
        EXPECT_FALSE(failed(key.writeString(chain, u"new", u"setup")));  // names ignore case
        EXPECT_FALSE(failed(key.writeValue(chain, &dword, 4, u"Count", regType::dword)));
        EXPECT_FALSE(failed(key.writeValue(chain, &qword, 8, u"Big", regType::qword)));
        // An empty name addresses the key's unnamed value.
        EXPECT_FALSE(failed(key.writeValue(chain, binary.data(), 4, u"", regType::binary)));
        EXPECT_TRUE(chain.empty());
    }
    t_errorChain chain;
    t_reg key(regRoot::currentUser);
    // Opened without create and in other letter case, so this succeeds only if key names ignore
    // case and the key already exists.
    ASSERT_FALSE(failed(key.open(chain, u"SOFTWARE\\pellomar\\test", false)));
    t_str text;
    EXPECT_FALSE(failed(key.readString(chain, text, u"Text")));
    EXPECT_EQ(text, odd);
    EXPECT_FALSE(failed(key.readString(chain, text, u"SETUP")));
    // The second write replaced the first instead of adding a value beside it, and a third
    // spelling finds it.
    EXPECT_EQ(text, u"new");
    uint32_t d = 0, size = 4;
    EXPECT_FALSE(failed(key.readValue(chain, &d, size, u"Count", regType::dword)));
    EXPECT_EQ(d, dword);
    uint64_t q = 0;
    // size is both input and output, so it is set again before every read with a different buffer.
    size = 8;
    EXPECT_FALSE(failed(key.readValue(chain, &q, size, u"Big", regType::qword)));
    EXPECT_EQ(q, qword);
    char bytes[16];
    size = sizeof bytes;
    EXPECT_FALSE(failed(key.readValue(chain, bytes, size, u"", regType::binary)));
    // The read has lowered size from 16 to 4, the true length of the value.
    EXPECT_EQ(std::string(bytes, size), binary);
    EXPECT_TRUE(chain.empty());

    // The user's keys are the user's alone; no temporary file is left.
    EXPECT_EQ(modeOf(keyFolder("HKEY_CURRENT_USER")), 0700);
    EXPECT_EQ(modeOf(keyFolder("HKEY_CURRENT_USER") + "/.values"), 0600);
    // A single entry means that .values is alone in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFolder("HKEY_CURRENT_USER")),
                            fs::directory_iterator()),
              1);
}

// Four bytes fit the string buffer easily, so the read gets past the size check and fails on the
// type. The mismatch is the wrapper's own finding, hence one line without a system text before it.
TEST_F(Registry, ADwordReadAsAStringIsATypeMismatch) {
    t_errorChain chain;
    t_reg key(regRoot::currentUser);
    ASSERT_FALSE(failed(key.open(chain, kKey, true)));
    uint32_t five = 5;
    ASSERT_FALSE(failed(key.writeValue(chain, &five, 4, u"Count", regType::dword)));
    t_str text(u"untouched");
    EXPECT_TRUE(failed(key.readString(chain, text, u"Count")));
    EXPECT_EQ(chain.join(),
              u"注册表键值类型不匹配：HKEY_CURRENT_USER\\Software\\Pellomar\\Test\\Count");
    EXPECT_EQ(text, u"untouched");
}

TEST_F(Registry, FailuresNameTheKeyAfterTheSystemLine) {
    t_str notFound = systemErrorText(ENOENT);
    {
        t_errorChain chain;
        t_reg key(regRoot::localMachine);
        EXPECT_TRUE(failed(key.open(chain, u"Software\\None", false)));
        EXPECT_EQ(chain.join(),
                  notFound + u"\r\n打开注册表项失败：HKEY_LOCAL_MACHINE\\Software\\None");
        // Emptying the chain puts the next failure's system line at index 0 and its own line at
        // index 1.
        chain.free();
        // The failed open left no key, but the path is still the requested one, and the message
        // for a write puts the value's name in double angle brackets.
        EXPECT_TRUE(failed(key.writeString(chain, u"x", u"v")));
        EXPECT_EQ(chain.lines()[1],
                  u"设置注册表键值失败：HKEY_LOCAL_MACHINE\\Software\\None\\<<v>>");
    }
    {
        t_errorChain chain;
        t_reg key(regRoot::currentUser);
        ASSERT_FALSE(failed(key.open(chain, kKey, true)));
        t_str text;
        EXPECT_TRUE(failed(key.readString(chain, text, u"Missing")));
        EXPECT_EQ(
            chain.join(),
            notFound + u"\r\n读注册表失败：HKEY_CURRENT_USER\\Software\\Pellomar\\Test\\Missing");
        chain.free();
        // 1025 units take 2050 bytes, two more than readString can hold. Writing has no such
        // limit, so only the read fails.
        ASSERT_FALSE(failed(key.writeString(chain, std::u16string(1025, u'x'), u"Long")));
        EXPECT_TRUE(failed(key.readString(chain, text, u"Long")));  // over the 2048-byte buffer
        EXPECT_EQ(chain.lines()[1],
                  u"读注册表失败：HKEY_CURRENT_USER\\Software\\Pellomar\\Test\\Long");
    }
    // Names that would leave the root, or a root without a folder.
    for (const char16_t* bad : {u"Software\\..\\..\\etc", u"a\\\\b", u"\\a", u"a/b", u".hidden"}) {
        t_errorChain chain;
        t_reg key(regRoot::currentUser);
        EXPECT_TRUE(failed(key.open(chain, bad, true))) << plat::narrow(bad);
        // EINVAL shows that the name itself was refused, even though create was set.
        EXPECT_EQ(chain.lines()[0], systemErrorText(EINVAL));
    }
    t_reg nameless(0x1234);
    EXPECT_EQ(nameless.path(), u"");
    t_errorChain chain;
    // With neither a root name nor a sub-key the path stays empty, so the message ends at its
    // colon.
    EXPECT_TRUE(failed(nameless.open(chain, u"", false)));
    EXPECT_EQ(chain.lines()[1], u"打开注册表项失败：");
}

TEST_F(Registry, TheInstallationsHandWrittenKeyIsReadAndADamagedOneIsLeftAlone) {
    std::string folder = dir_.host() + "/HKEY_LOCAL_MACHINE/Software/Pellomar/Divavizozi";
    fs::create_directories(folder);
    // After C++ unescaping the file still has doubled backslashes inside the quotes, and the store
    // reads each pair as one. The first line shows that comments are accepted.
    pm::test::write_host(
        folder + "/.values",
        "# written by the installation\n\"SetupDir\" REG_SZ \"C:\\\\opt\\\\沛洛\"\n");
    t_errorChain chain;
    t_reg key(regRoot::localMachine);
    ASSERT_FALSE(failed(key.open(chain, u"Software\\Pellomar\\Divavizozi", false)));
    t_str dir;
    EXPECT_FALSE(failed(key.readString(chain, dir, u"SetupDir")));
    EXPECT_EQ(dir, u"C:\\opt\\沛洛");

    const std::string damaged = "\"SetupDir\" REG_SZ \"unterminated\n";
    pm::test::write_host(folder + "/.values", damaged);
    // The key was opened before the file was damaged, so this failure shows that values are read
    // from disk at each call and not kept from the open.
    EXPECT_TRUE(failed(key.readString(chain, dir, u"SetupDir")));
    EXPECT_EQ(chain.lines()[0], systemErrorText(EBADMSG));
    EXPECT_TRUE(failed(key.writeString(chain, u"x", u"Other")));
    // A write has to read the old values first. When it can't, it must fail and leave the file
    // byte for byte, or the remaining content would be lost.
    EXPECT_EQ(pm::test::read_host(folder + "/.values"), damaged);
}

TEST_F(Registry, TheMachinesKeysAreReadableByEveryUser) {
    t_errorChain chain;
    t_reg key(regRoot::localMachine);
    // Under this mask new folders would normally come out as 0700 and files as 0600, so the modes
    // expected below show that the store sets them itself.
    mode_t old = umask(077);
    ASSERT_FALSE(failed(key.open(chain, kKey, true)));
    EXPECT_FALSE(failed(key.writeString(chain, u"x", u"v")));
    // The mask belongs to the whole process and is put back before the checks.
    umask(old);
    EXPECT_EQ(modeOf(keyFolder("HKEY_LOCAL_MACHINE")), 0755);
    EXPECT_EQ(modeOf(keyFolder("HKEY_LOCAL_MACHINE") + "/.values"), 0644);
}

TEST_F(Registry, TheUsersKeysLiveInTheConfigFolderWithoutATestRoot) {
    // Without this variable the store falls back to the configuration folder, which the next lines
    // redirect to a second temporary one.
    unsetenv("PELLOMAR_REGISTRY");
    pm::test::TempDir config;
    setenv("XDG_CONFIG_HOME", config.host().c_str(), 1);
    t_errorChain chain;
    t_reg key(regRoot::currentUser);
    ASSERT_FALSE(failed(key.open(chain, u"", false)));  // the root opens before it exists
    EXPECT_EQ(key.path(), u"HKEY_CURRENT_USER");
    EXPECT_FALSE(failed(key.writeString(chain, u"x", u"v")));
    unsetenv("XDG_CONFIG_HOME");
    // The current user's root maps to the registry folder itself, with no folder named after the
    // root in between.
    EXPECT_TRUE(fs::exists(config.host() + "/pellomar/registry/.values"));
}

// Both children write different names into the same key at the same time, 40 values in all. If one
// rewrote the file from an outdated copy, values of the other would vanish and the reads at the
// end would fail.
TEST_F(Registry, WritersInTwoProcessesKeepEachOthersValues) {
    constexpr int kEach = 20;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = fork();
        if (children[c] == 0) {
            t_errorChain chain;
            t_reg key(regRoot::currentUser);
            bool ok = !failed(key.open(chain, kKey, true));
            for (int i = 0; ok && i < kEach; ++i)
                ok = !failed(key.writeString(chain, u"v", t_str().format(u"p%d-%d", c, i)));
            // _exit ends the child at once, without unwinding into the test framework or running
            // the fixture's destructors, which belong to the parent.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        // The parent waits for both children before it reads, so every write is finished by then.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    t_errorChain chain;
    t_reg key(regRoot::currentUser);
    ASSERT_FALSE(failed(key.open(chain, kKey, false)));
    t_str text;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_FALSE(failed(key.readString(chain, text, t_str().format(u"p%d-%d", c, i))))
                << c << " " << i;
}

}  // namespace
