// The tests' own environment variables: the programs they start inherit
// them (on Windows too, where the C library keeps a copy of its own).
#pragma once

#include <cstdlib>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

namespace pm::test {

#ifdef _WIN32
// UTF-8 to the system's UTF-16: the narrow call would read the value in
// the ANSI code page and garble a Chinese path.
inline std::wstring wide_text(const std::string& s) {
    std::wstring w(s.size(), L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(),
                                static_cast<int>(w.size()));
    w.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return w;
}
#endif

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _wputenv_s(wide_text(name).c_str(), wide_text(value).c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    _wputenv_s(wide_text(name).c_str(), L"");  // an empty value removes it there
#else
    ::unsetenv(name);
#endif
}

}  // namespace pm::test
