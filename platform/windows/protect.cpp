// The system's data protection in the user's scope: CryptProtectData seals
// with a key only this user's logon on this machine can reach, and signs
// the blob, so a changed blob does not open.
#include "platform/protect.h"

#include <cerrno>

#include "platform/windows/wide.h"

// The data protection header needs <windows.h> (from wide.h) before it.
// clang-format off
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

namespace plat {
namespace {

// Mixed into every blob: a blob another program of the user sealed for
// itself does not open as ours, nor ours as theirs.
constexpr char kEntropy[] = "pellomar data protection 1";

DATA_BLOB blob_of(std::string_view s) {
    return {static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
}

}  // namespace

int protect_data(std::string_view plain, std::string& sealed) {
    DATA_BLOB in = blob_of(plain), entropy = blob_of(kEntropy), out{};
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
        return win::fail();
    sealed.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return 0;
}

int unprotect_data(std::string_view sealed, std::string& plain) {
    DATA_BLOB in = blob_of(sealed), entropy = blob_of(kEntropy), out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        errno = EBADMSG;
        return -1;
    }
    plain.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return 0;
}

}  // namespace plat
