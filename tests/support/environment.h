// The tests' own environment variables: the programs they start inherit
// them (on Windows too, where the C library keeps a copy of its own).
#pragma once

#include <cstdlib>
#include <string>

namespace pm::test {

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

inline void unset_env(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes it there
#else
    ::unsetenv(name);
#endif
}

}  // namespace pm::test
