// The error stream sent to a log file: bounded by moving the old log aside,
// and text reaching it as the UTF-8 bytes it was written in.
#include "platform/console.h"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/windows/wide.h"

namespace plat {
namespace {

std::string read_all(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Console, TheErrorStreamGoesToABoundedLog) {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    std::wstring log =
        std::wstring(tmp, n) + L"pellomar 日志-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    {
        std::ofstream old(std::filesystem::path(log), std::ios::binary);
        old << std::string(100, 'o');
    }
    // The test's own error stream comes back at the end.
    std::fflush(stderr);
    int saved = _dup(2);
    HANDLE saved_handle = GetStdHandle(STD_ERROR_HANDLE);
    int r = redirect_error_stream(win::utf8(log), 50);
    bool terminal = error_stream_is_terminal();
    int w1 = write_text(2, "备份完成\n");
    std::fputs("via stdio\n", stderr);
    std::fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    SetStdHandle(STD_ERROR_HANDLE, saved_handle);

    ASSERT_EQ(r, 0);
    EXPECT_FALSE(terminal);
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(read_all(log), "备份完成\nvia stdio\n");
    EXPECT_EQ(read_all(log + L".1"), std::string(100, 'o'));  // larger than 50 bytes: moved
    DeleteFileW(log.c_str());
    DeleteFileW((log + L".1").c_str());
}

}  // namespace
}  // namespace plat
