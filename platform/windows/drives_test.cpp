// The drive table on Windows: the system's letters, PELLOMAR_DRIVES on top
// (how tests run side by side in one prefix), and the mapping of paths.
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/unicode.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

// A fresh folder (with a name beyond ASCII) removed when the object goes.
class Folder {
  public:
    Folder() {
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
        static int serial = 0;
        path_ = std::wstring(tmp, n) + L"pellomar 驱动器-" +
                std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path_), ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::wstring& wide() const { return path_; }
    std::string host() const { return win::utf8(path_); }

  private:
    std::wstring path_;
};

void set_drives(const std::wstring& value) {
    SetEnvironmentVariableW(L"PELLOMAR_DRIVES", value.c_str());
}

// A letter no drive has, for the "not present" cases.
char absent_letter() {
    DWORD mask = GetLogicalDrives();
    for (char l = 'Y'; l > 'D'; --l)
        if (!(mask & (1u << (l - 'A')))) return l;
    return 0;
}

class Drives : public testing::Test {
  protected:
    void TearDown() override { SetEnvironmentVariableW(L"PELLOMAR_DRIVES", nullptr); }
};

TEST_F(Drives, MappedFoldersAreRemovableDrivesOverTheSystemsLetters) {
    Folder e, f;
    char absent = absent_letter();
    ASSERT_TRUE(absent);
    set_drives(L"e=" + e.wide() + L"\\;F=" + f.wide() + L";C=C:\\elsewhere;bogus;Q=relative;" +
               L"R=/unix/path");
    auto c = find_drive('C');
    ASSERT_TRUE(c);
    EXPECT_EQ(c->root, "C:\\");  // C: is never remapped
    EXPECT_EQ(c->type, DriveType::fixed);
    auto de = find_drive('e');
    ASSERT_TRUE(de);
    EXPECT_EQ(de->root, e.host());  // without the trailing separator
    EXPECT_EQ(de->type, DriveType::removable);
    EXPECT_TRUE(find_drive('F'));
    if (!(GetLogicalDrives() & (1u << ('Q' - 'A')))) EXPECT_FALSE(find_drive('Q'));

    auto drives = list_drives();
    ASSERT_GE(drives.size(), 3u);
    for (size_t i = 1; i < drives.size(); ++i) EXPECT_LT(drives[i - 1].letter, drives[i].letter);

    VolumeInfo info;
    ASSERT_EQ(volume_info('E', info), 0);
    EXPECT_GT(info.total_bytes, 0u);
    EXPECT_EQ(info.label, win::u16(e.wide().substr(e.wide().rfind(L'\\') + 1)));
    VolumeInfo on_c;
    ASSERT_EQ(volume_info('C', on_c), 0);
    EXPECT_GT(on_c.total_bytes, 0u);
    EXPECT_EQ(volume_info(absent, info), -1);
    EXPECT_EQ(errno, ENOENT);

    // A stick that is unplugged (its folder gone) is no longer a drive.
    RemoveDirectoryW(f.wide().c_str());
    EXPECT_FALSE(find_drive('F'));
    for (const Drive& d : list_drives()) EXPECT_NE(d.letter, 'F');
}

TEST_F(Drives, NativePathsMapThroughTheTable) {
    Folder e;
    set_drives(L"E=" + e.wide());
    std::u16string absent = u"?:\\x";
    absent[0] = static_cast<char16_t>(absent_letter());
    struct Case {
        std::u16string native;
        std::string host;  // empty: refused
    } cases[] = {
        {u"C:\\windows\\x", "C:\\windows\\x"},
        {u"c:", "C:\\"},
        {u"C:/a//b/", "C:\\a\\b"},
        {u"E:\\", e.host()},
        {u"E:", e.host()},
        {u"E:\\a\\.\\b\\..\\c", e.host() + "\\a\\c"},
        {u"E:\\..\\..\\x", e.host() + "\\x"},
        {u"E:\\备份 1\\a b.txt", e.host() + "\\备份 1\\a b.txt"},
        {u"/E/log 10-30.txt", e.host() + "\\log 10-30.txt"},
        {u"/E/a/./b/../c", e.host() + "\\a\\c"},
        {u"/C", "C:\\"},
        {u"C:foo", ""},               // drive-relative
        {absent, ""},                 // not present
        {u"E:\\a:b", ""},             // would be a stream
        {u"/E/back\\slash.txt", ""},  // a name Windows cannot hold
        {u"/e/x", ""},                // engine letters are upper case
        {std::u16string(u"C:\\a\0b", 6), ""},
    };
    for (const Case& c : cases) {
        auto host = native_to_host(c.native);
        if (c.host.empty())
            EXPECT_FALSE(host) << narrow(c.native);
        else
            EXPECT_EQ(host.value_or("(none)"), c.host) << narrow(c.native);
    }
    EXPECT_FALSE(native_to_host(absent));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(native_to_host(u"E:\\a:b"));
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Drives, HostPathsTakeTheDriveWithTheLongestFolder) {
    Folder e;
    set_drives(L"E=" + e.wide());
    std::string stick = e.host();
    EXPECT_EQ(host_to_native(stick + "\\in\\stick").value(), u"E:\\in\\stick");
    EXPECT_EQ(host_to_native(stick).value(), u"E:\\");
    EXPECT_EQ(host_to_native(stick + "\\").value(), u"E:\\");
    // Windows paths are told apart without regard to case.
    std::string upper = stick;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_EQ(host_to_native(upper + "\\x").value(), u"E:\\x");
    EXPECT_EQ(host_to_native("c:/windows//system32/").value(), u"C:\\windows\\system32");
    EXPECT_EQ(host_to_native("C:\\").value(), u"C:\\");
    // A folder whose name merely starts like the stick's is not on it.
    EXPECT_EQ(host_to_native(stick + "x\\y").value().substr(0, 3), u"C:\\");
    EXPECT_EQ(host_to_engine(stick + "\\a\\..\\b c\\备份").value(), u"/E/b c/备份");
    EXPECT_EQ(host_to_engine(stick).value(), u"/E");
    EXPECT_EQ(host_to_engine("C:\\").value(), u"/C");
    EXPECT_EQ(host_to_engine("C:\\users\\.\\x\\..\\y\\").value(), u"/C/users/y");
    // Relative paths are taken from the current folder.
    wchar_t cwd[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    SetCurrentDirectoryW(e.wide().c_str());
    auto rel = host_to_engine("sub\\file");
    SetCurrentDirectoryW(cwd);
    EXPECT_EQ(rel.value_or(u"(none)"), u"/E/sub/file");
    EXPECT_FALSE(host_to_native("\\\\server\\share\\x"));  // no letter
}

// Every letter the system gives (under Wine, the links of the prefix's
// dosdevices: Z: is one to "/") is a drive of its own, its paths passed on
// as they are.
TEST_F(Drives, TheSystemsLettersAreDrives) {
    Folder e;
    set_drives(L"E=" + e.wide());
    DWORD mask = GetLogicalDrives();
    int seen = 0;
    for (char l = 'C'; l <= 'Z'; ++l) {
        if (l == 'E' || !(mask & (1u << (l - 'A')))) continue;
        std::wstring root{static_cast<wchar_t>(l), L':', L'\\'};
        UINT type = GetDriveTypeW(root.c_str());
        if (type != DRIVE_FIXED && type != DRIVE_REMOTE) continue;  // removable: maybe empty
        ++seen;
        std::string host = win::utf8(root);
        auto d = find_drive(l);
        ASSERT_TRUE(d) << host;
        EXPECT_EQ(d->root, host);
        std::u16string native = win::u16(root) + u"in\\x";
        EXPECT_EQ(native_to_host(native).value_or("(none)"), host + "in\\x");
        EXPECT_EQ(host_to_native(host + "in\\x").value_or(u"(none)"), native);
        VolumeInfo info;
        EXPECT_EQ(volume_info(l, info), 0) << host;
    }
    EXPECT_GE(seen, 1);
}

TEST_F(Drives, MappedFoldersHaveNoDisksOfTheirOwn) {
    Folder e;
    set_drives(L"E=" + e.wide());
    EXPECT_TRUE(volume_disks('E').empty());
    EXPECT_TRUE(volume_disks(absent_letter()).empty());
    // The system's drive is WINDIR's; its disks, where the system tells
    // them, by their device names.
    char system = system_drive();
    auto d = find_drive(system);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->type, DriveType::fixed);
    for (const std::string& disk : volume_disks(system))
        EXPECT_EQ(disk.rfind("PhysicalDrive", 0), 0u);
}

}  // namespace
}  // namespace plat
