// What every Win32 call of this layer needs: texts in the system's UTF-16
// (wchar_t is 16 bits on Windows, so u16string and wstring share their
// units), long paths, and the system's error codes turned into errno, which
// is how this layer reports failure on every system. Internal to
// platform/windows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace plat::win {

inline std::wstring wide(std::u16string_view s) {
    return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}
inline std::u16string u16(std::wstring_view s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.size());
}
// UTF-8 (a host path, a name of ours) to UTF-16 and back; an invalid
// sequence keeps its bytes as the lone surrogates plat::widen makes.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view s);

// A path for the file calls: absolute drive paths ("C:\x") and UNC paths
// get the "\\?\" prefix, so neither MAX_PATH nor the trimming of trailing
// dots and spaces applies; "/" becomes "\". Anything else is passed as is.
std::wstring long_path(std::wstring_view path);

// errno for a Win32 error code (GetLastError()).
int errno_of(DWORD error);
// Sets errno from GetLastError() and returns -1, for `return fail();`.
int fail();

// A kernel handle with one owner.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : h_(o.release()) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (h_) CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

  private:
    HANDLE h_ = nullptr;
};

}  // namespace plat::win
