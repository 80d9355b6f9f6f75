/*
 * Writes report lines straight to standard error, bypassing stdio buffers, and supplies the
 * results and exit codes that go with them.
 */
#include "engine/base/error.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace pm {

void report_line(std::string_view prefix, std::string_view text) {
    int saved = errno;
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix).append(text).append("\n");
    const char* p = line.data();
    size_t left = line.size();
    // One write normally takes the whole line. A partial write continues from where it stopped, an
    // interrupted one is retried, and any other failure drops the rest.
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    errno = saved;
}

std::string errno_text(int err) {
    // The library's own text for the code, thread-safe on every system.
    return std::generic_category().message(err);
}

void usage(std::string_view text) {
    report_line("usage: ", text);
    std::exit(1);
}

int error_text(const std::string& text) {
    report_line("error: ", text);
    return -1;
}

}  // namespace pm
