// The calendar fields of a time in the person's own time zone. Thread-safe
// (the C library's localtime shares one buffer between threads).
#pragma once

#include <ctime>

namespace plat {

inline bool local_time(std::time_t t, std::tm& out) {
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace plat
