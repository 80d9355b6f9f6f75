#include "platform/profile.h"

#include <windows.h>

#include "platform/windows/wide.h"

namespace plat {
namespace {

// A variable read through the system, in UTF-8: the C runtime's copy holds
// only the ANSI code page's characters, and a Chinese user name needs more.
std::optional<std::string> variable(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n <= 1) return std::nullopt;
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    if (n == 0) return std::nullopt;
    v.resize(n);
    return win::utf8(v);
}

}  // namespace

std::optional<std::string> profile_folder() {
    if (auto p = variable(L"USERPROFILE")) return p;
    return variable(L"HOME");
}

std::optional<std::string> config_folder() {
    if (auto a = variable(L"APPDATA")) return *a + "\\Pellomar";
    auto home = profile_folder();
    if (!home) return std::nullopt;
    return *home + "\\AppData\\Roaming\\Pellomar";
}

}  // namespace plat
