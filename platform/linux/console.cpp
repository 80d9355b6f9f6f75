/*
 * Works on the standard streams: sends stderr to a log file, writes text in full, and reads a line
 * without showing it on the terminal.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace plat {

bool error_stream_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

int redirect_error_stream(const std::string& host_path, size_t max_bytes) {
    struct stat st;
    // Size is checked only here, not while logging; a previous ".1" is replaced, so one older log
    // is kept.
    if (::stat(host_path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > max_bytes)
        ::rename(host_path.c_str(), (host_path + ".1").c_str());
    int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    int r = ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    return r < 0 ? -1 : 0;
}

int write_text(int stream, std::string_view utf8) {
    const char* p = utf8.data();
    size_t left = utf8.size();
    while (left > 0) {
        ssize_t n = ::write(stream, p, left);
        // An interrupted write is retried, and a short one continues from where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace plat

namespace plat {

std::string read_line_unechoed(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios old{};
    // With piped input there is no echo to turn off, and the line is read as it comes.
    bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        // The user's Enter was not echoed, so the cursor is moved on here.
        std::fputs("\n", stderr);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace plat
