#include "platform/system_info.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <sddl.h>

#include <vector>

#include "platform/windows/wide.h"

namespace plat {

std::optional<std::string> account_id() {
    wchar_t name[257];
    DWORD len = 257;
    if (!GetUserNameW(name, &len) || len == 0) return std::nullopt;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
    win::Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> buf(size);
    if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) return std::nullopt;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid))
        return std::nullopt;
    // The SID stays the account's when its name changes; the name makes
    // the text readable. len counts the terminating zero.
    std::string out = win::utf8(std::wstring_view(name, len - 1)) + ":" + win::utf8(sid);
    LocalFree(sid);
    return out;
}

std::optional<OsVersion> os_version() {
    // RtlGetVersion tells the truth; GetVersionEx answers 6.2 to programs
    // without a manifest naming newer systems.
    using GetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto get = ntdll ? reinterpret_cast<GetVersionFn>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                     : nullptr;
    if (!get || get(&info) != 0) return std::nullopt;
    OsVersion v;
    v.major = static_cast<int>(info.dwMajorVersion);
    v.minor = static_cast<int>(info.dwMinorVersion);
    v.platform = static_cast<int>(info.dwPlatformId);
    return v;
}

}  // namespace plat
