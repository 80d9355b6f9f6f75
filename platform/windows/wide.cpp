/*
 * Translates between the UTF-8 and errno of the layer's callers and the UTF-16 and error codes of
 * Win32. The text functions leave the conversion to plat::widen and plat::narrow and only
 * reinterpret the units here; fail applies errno_of to the calling thread's last error.
 */
#include "platform/windows/wide.h"

#include <cerrno>

#include "platform/unicode.h"

namespace plat::win {

std::wstring wide(std::string_view utf8) {
    // The u16string_view selects the header's overload, which copies the units before the
    // temporary from widen dies.
    return wide(std::u16string_view(plat::widen(utf8)));
}

std::string utf8(std::wstring_view s) {
    return plat::narrow(std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size()));
}

std::wstring long_path(std::wstring_view path) {
    std::wstring p(path);
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    // Tested before the plain UNC case, since these prefixes also begin with two backslashes and
    // would be prefixed again.
    if (p.starts_with(L"\\\\?\\") || p.starts_with(L"\\\\.\\")) return p;
    if (p.size() >= 3 && p[1] == L':' && p[2] == L'\\') return L"\\\\?\\" + p;
    // \\server\share becomes \\?\UNC\server\share; substr drops the two leading backslashes.
    if (p.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + p.substr(2);
    return p;
}

int errno_of(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_NOT_READY:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
            return ENOSYS;
        case ERROR_TIMEOUT:
        case WAIT_TIMEOUT:
            return ETIMEDOUT;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        // Unlisted codes still give a nonzero errno, so a failure is not mistaken for success.
        default:
            return EIO;
    }
}

int fail() {
    // Has to run before another Win32 call replaces the thread's last error.
    errno = errno_of(GetLastError());
    return -1;
}

}  // namespace plat::win
