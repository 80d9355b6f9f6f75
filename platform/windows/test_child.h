// For tests that need a second process: the test program started again,
// with "--child" and a role on its command line. Each test file that has
// roles runs them from a static initializer (`child_role()` is not empty),
// before GoogleTest's main, and ends the process there, so a child never
// runs tests nor prints GoogleTest's lines on its streams.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/windows/wide.h"

// <shellapi.h> needs <windows.h> (from wide.h) before it.
// clang-format off
#include <shellapi.h>
// clang-format on

namespace plat::test {

// The command line's words after "--child", as the system's parser reads
// them (the C runtime's rules); empty in the test program itself.
inline std::vector<std::string> child_role() {
    int n = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> role;
    if (!argv) return role;
    for (int i = 1; i + 1 < n; ++i) {
        if (std::wstring_view(argv[i]) != L"--child") continue;
        for (int j = i + 1; j < n; ++j) role.push_back(win::utf8(argv[j]));
        break;
    }
    LocalFree(argv);
    return role;
}

// Starts this test program as a child in a role; its pid, or 0.
inline uint32_t start_child(const std::vector<std::string>& role, const StdStreams& streams = {}) {
    std::string self = own_program_path().value_or("");
    std::vector<std::string> args = {self, "--child"};
    args.insert(args.end(), role.begin(), role.end());
    return start_process(self, args, streams);
}

// Sets a variable for this process and the programs it starts (the C
// runtime's copy and the system's).
inline void set_env(const char* name, const std::string& value) {
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableW(win::wide(std::string_view(name)).c_str(),
                            value.empty() ? nullptr : win::wide(value).c_str());
}

// A file of the temporary folder that is this process's own.
inline std::string temp_path(const std::string& name) {
    wchar_t dir[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, dir);
    return win::utf8(std::wstring_view(dir, n)) + "pellomar-test-" +
           std::to_string(GetCurrentProcessId()) + "-" + name;
}

// A whole file's bytes ("" when it cannot be read), and a file written whole.
// Reading shares the file with writers: under Wine a child that has ended
// (its wait is over) may for a moment still hold its streams open.
inline std::string read_whole(const std::string& path) {
    win::Handle h(CreateFileW(win::wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (h && ReadFile(h.get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return out;
}
inline bool write_whole(const std::string& path, const std::string& bytes) {
    win::Handle h(
        CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    return h && WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
           n == bytes.size();
}

}  // namespace plat::test
