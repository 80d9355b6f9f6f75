// The facts a host id is made of, in the forms the id expects.
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/profile.h"

namespace plat {
namespace {

TEST(SystemInfo, AccountIsTheNameAndTheSid) {
    auto id = account_id();
    ASSERT_TRUE(id);
    size_t colon = id->find(':');
    ASSERT_NE(colon, std::string::npos) << *id;
    EXPECT_GT(colon, 0u);
    EXPECT_EQ(id->compare(colon + 1, 4, "S-1-"), 0) << *id;

    auto cpu = cpu_id();
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->vendor.size(), 12u);
    auto os = os_version();
    ASSERT_TRUE(os);
    EXPECT_GE(os->major, 5);
    EXPECT_EQ(os->platform, VER_PLATFORM_WIN32_NT);
}

// A user name beyond ASCII reaches the profile and config folders whole,
// which the C runtime's ANSI copy of the environment would not carry.
TEST(SystemInfo, ProfileFoldersComeFromTheSystemsVariables) {
    wchar_t old_profile[MAX_PATH], old_appdata[MAX_PATH];
    DWORD p = GetEnvironmentVariableW(L"USERPROFILE", old_profile, MAX_PATH);
    DWORD a = GetEnvironmentVariableW(L"APPDATA", old_appdata, MAX_PATH);
    SetEnvironmentVariableW(L"USERPROFILE", L"C:\\Users\\张三");
    SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\张三\\AppData\\Roaming");
    auto profile = profile_folder();
    auto config = config_folder();
    SetEnvironmentVariableW(L"APPDATA", nullptr);
    auto fallback = config_folder();
    SetEnvironmentVariableW(L"USERPROFILE", p ? old_profile : nullptr);
    SetEnvironmentVariableW(L"APPDATA", a ? old_appdata : nullptr);
    EXPECT_EQ(profile.value_or(""), "C:\\Users\\张三");
    EXPECT_EQ(config.value_or(""), "C:\\Users\\张三\\AppData\\Roaming\\Pellomar");
    EXPECT_EQ(fallback.value_or(""), "C:\\Users\\张三\\AppData\\Roaming\\Pellomar");
}

}  // namespace
}  // namespace plat
