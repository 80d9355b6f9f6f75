// Failure reporting, the one convention of the engine and the messaging code:
// a function that fails reports once, where it detects the fault, with
// `error` (or `error_null` when it returns a pointer) and returns that value;
// callers pass -1 or null on without reporting again.
//
// Lines go to standard error as one write each, so lines of different
// threads never mix. `error` and `error_null` leave errno as they found it.
// Thread-safe.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/base/format.h"

namespace pm {

// Writes prefix + text + "\n" to standard error in one piece.
void report_line(std::string_view prefix, std::string_view text);
// strerror, safe to call from any thread.
std::string errno_text(int err);

template <typename... A>
[[noreturn]] void fatal(std::string_view fmt, const A&... args) {
    report_line("fatal: ", strformat(fmt, args...));
    std::exit(1);
}

[[noreturn]] void usage(std::string_view text);

template <typename... A>
int warning(std::string_view fmt, const A&... args) {
    report_line("warning: ", strformat(fmt, args...));
    return 0;
}

// Figures worth keeping in the log; not a fault.
template <typename... A>
void info(std::string_view fmt, const A&... args) {
    report_line("info: ", strformat(fmt, args...));
}

int error_text(const std::string& text);

template <typename... A>
int error(std::string_view fmt, const A&... args) {
    int saved = errno;
    int r = error_text(strformat(fmt, args...));
    errno = saved;
    return r;
}

template <typename... A>
std::nullptr_t error_null(std::string_view fmt, const A&... args) {
    error(fmt, args...);
    return nullptr;
}

}  // namespace pm
