#include "platform/windows/security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/windows/wide.h"

namespace plat::win {
namespace {

struct UserSid {
    std::vector<BYTE> sid;  // empty when the token could not be read
    DWORD error = ERROR_SUCCESS;
};

const UserSid& user() {
    static const UserSid once = [] {
        UserSid u;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            u.error = GetLastError();
            return u;
        }
        Handle owned(token);
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buf(size ? size : 1);
        if (!GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
            u.error = GetLastError();
            return u;
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
        u.sid.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
        return u;
    }();
    return once;
}

// One descriptor for the process's lifetime: the owner is the user (not the
// token's default owner, which for an administrator is the Administrators
// group, so that our own objects pass owned_by_user), and a protected DACL
// grants the user everything and nobody else anything.
struct Descriptor {
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD error = ERROR_SUCCESS;
};

const Descriptor& descriptor() {
    static const Descriptor once = [] {
        Descriptor d;
        PSID sid = user_sid();
        LPWSTR text = nullptr;
        if (!sid || !ConvertSidToStringSidW(sid, &text)) {
            d.error = sid ? GetLastError() : ERROR_ACCESS_DENIED;
            return d;
        }
        std::wstring s = std::wstring(L"O:") + text + L"D:P(A;;GA;;;" + text + L")";
        LocalFree(text);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(s.c_str(), SDDL_REVISION_1, &d.sd,
                                                                  nullptr))
            d.error = GetLastError();
        return d;
    }();
    return once;
}

}  // namespace

PSID user_sid() {
    const UserSid& u = user();
    if (u.sid.empty()) {
        errno = errno_of(u.error);
        return nullptr;
    }
    return const_cast<BYTE*>(u.sid.data());
}

SECURITY_ATTRIBUTES* owner_only(bool inherit) {
    const Descriptor& d = descriptor();
    if (!d.sd) {
        errno = errno_of(d.error);
        return nullptr;
    }
    // Two fixed sets; nobody writes to them after they are made.
    static SECURITY_ATTRIBUTES kept{sizeof(SECURITY_ATTRIBUTES), d.sd, FALSE};
    static SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), d.sd, TRUE};
    return inherit ? &inherited : &kept;
}

bool owned_by_user(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID me = user_sid();
    bool mine = me &&
                GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &sd) == ERROR_SUCCESS &&
                owner && EqualSid(owner, me);
    if (sd) LocalFree(sd);
    if (!mine) errno = EACCES;
    return mine;
}

}  // namespace plat::win
