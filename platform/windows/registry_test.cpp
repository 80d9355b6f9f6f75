/*
 * Exercises the registry layer through open_key, read, write and sz_text, and checks with direct
 * Win32 calls where the data really lands. The fixture points PELLOMAR_REGISTRY at a name holding
 * the process id before a test body opens a key, so test processes running side by side do not
 * share keys. Teardown clears the variable and deletes that subtree. The sz_text test touches no
 * registry and does without the fixture.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "platform/unicode.h"
#include "platform/windows/test_child.h"
#include "platform/windows/wide.h"

namespace plat::registry {
namespace {

// Gives the raw bytes of the units, two per unit, without a terminator; callers append zero bytes
// where the stored form needs them.
std::string utf16(std::u16string_view s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// A test registry of this process's own, removed with everything in it.
class RegistryTest : public testing::Test {
  protected:
    void SetUp() override {
        tag_ = "C:\\tests\\registry-" + std::to_string(current_pid());
        test::set_env("PELLOMAR_REGISTRY", tag_);
    }
    void TearDown() override {
        test::set_env("PELLOMAR_REGISTRY", "");
        RegDeleteTreeW(HKEY_CURRENT_USER, place().c_str());
    }
    // Where PELLOMAR_REGISTRY puts the test registry's roots.
    std::wstring place() const {
        // Has to spell the same path as tag_ in SetUp: if the two drift apart, the exists checks
        // fail and TearDown misses the keys a test made.
        return L"Software\\PellomarTest\\C:\\tests\\registry-" + std::to_wstring(current_pid());
    }
    // Asks Win32 directly instead of open_key, so the redirection cannot hide a misplaced key. Any
    // failure to open counts as absent.
    static bool exists(HKEY root, const std::wstring& path) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        return true;
    }

    std::string tag_;
};

TEST_F(RegistryTest, ValuesOfEveryKindSurviveReopening) {
    const std::u16string text = u"C:\\路径 \"quoted\"\n end";
    struct Value {
        const char16_t* name;
        uint32_t type;
        std::string data;
    };
    // Explicit lengths keep embedded zeros: from the bare literal, the data of the unnamed value
    // would be empty. Numbers are little-endian, so 78 56 34 12 is 0x12345678. The list is a,
    // zero, b, zero, zero: 10 bytes.
    const Value values[] = {
        {u"Text", reg_sz, utf16(text) + std::string(2, '\0')},
        {u"Expand", reg_expand_sz, utf16(u"%TEMP%\\x") + std::string(2, '\0')},
        {u"Count", reg_dword, std::string("\x78\x56\x34\x12", 4)},
        {u"Big", reg_qword, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
        {u"", reg_binary, std::string("\x00\xff\n\"", 4)},
        {u"Long", reg_binary, std::string(5000, 'x')},
        {u"List", reg_multi_sz,
         utf16(u"a") + std::string(2, '\0') + utf16(u"b") + std::string(4, '\0')},
    };
    for (uint32_t root : {current_user, local_machine}) {
        int err = -1;
        {
            auto key = open_key(root, u"Software\\Pellomar\\Test", true, err);
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(err, 0);
            for (const Value& v : values) EXPECT_EQ(key->write(v.name, v.type, v.data), 0);
            EXPECT_EQ(key->write(u"Setup", reg_sz, utf16(u"old")), 0);
            EXPECT_EQ(key->write(u"setup", reg_sz, utf16(u"new")), 0);  // names ignore case
        }
        // The first key object is gone by now, so these reads go through a fresh open; the other
        // spelling shows that key paths ignore case too.
        auto key = open_key(root, u"SOFTWARE\\pellomar\\test", false, err);
        ASSERT_NE(key, nullptr);
        for (const Value& v : values) {
            uint32_t type = 0;
            std::string data;
            EXPECT_EQ(key->read(v.name, type, data), 0);
            EXPECT_EQ(type, v.type);
            EXPECT_EQ(data, v.data);
        }
        uint32_t type = 0;
        std::string data;
        ASSERT_EQ(key->read(u"SETUP", type, data), 0);
        EXPECT_EQ(sz_text(data), u"new");
        EXPECT_EQ(key->read(u"Missing", type, data), ENOENT);
        ASSERT_EQ(key->read(u"Text", type, data), 0);
        EXPECT_EQ(sz_text(data), text);
    }
    // The values went to the test registry, not to the user's keys.
    EXPECT_TRUE(
        exists(HKEY_CURRENT_USER, place() + L"\\HKEY_LOCAL_MACHINE\\Software\\Pellomar\\Test"));
    EXPECT_TRUE(
        exists(HKEY_CURRENT_USER, place() + L"\\HKEY_CURRENT_USER\\Software\\Pellomar\\Test"));
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, L"Software\\Pellomar\\Test"));
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, L"Software\\Pellomar\\Test"));
}

TEST_F(RegistryTest, MissingKeysAndBadNames) {
    int err = 0;
    EXPECT_EQ(open_key(local_machine, u"Software\\None", false, err), nullptr);
    EXPECT_EQ(err, ENOENT);
    // The root itself is always there to write to.
    auto root = open_key(current_user, u"", false, err);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->write(u"AtRoot", reg_dword, std::string(4, '\1')), 0);
    for (const char16_t* bad :
         {u"Software\\..\\..\\etc", u"a\\\\b", u"\\a", u"a\\", u"a/b", u".hidden"}) {
        // Reset each time, so that EINVAL left by the previous name cannot pass for this one's.
        // Creation is requested, which rules out a merely absent key as the cause.
        err = 0;
        EXPECT_EQ(open_key(current_user, bad, true, err), nullptr) << plat::narrow(bad);
        EXPECT_EQ(err, EINVAL);
    }
    err = 0;
    // The empty path was accepted above, so the error here comes from the root value.
    EXPECT_EQ(open_key(0x1234, u"", false, err), nullptr);
    EXPECT_EQ(err, EINVAL);
}

TEST(RegistryText, SzTextStopsAtTheFirstZeroOrTheEnd) {
    EXPECT_EQ(sz_text(utf16(u"abc") + std::string(2, '\0') + utf16(u"d")), u"abc");
    EXPECT_EQ(sz_text(utf16(u"沛洛")), u"沛洛");
    EXPECT_EQ(sz_text(utf16(u"ab") + "x"), u"ab");  // an odd byte at the end is no unit
    EXPECT_EQ(sz_text(""), u"");
}

}  // namespace
}  // namespace plat::registry
