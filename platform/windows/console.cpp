#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "platform/windows/wide.h"

namespace plat {
namespace {

HANDLE stream_handle(int stream) {
    return GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE h) {
    DWORD mode;
    return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// Text written as bytes (printf) reaches a console window as UTF-8 too:
// the console takes its output in UTF-8 while the program runs, and gets
// its own code page back when the program ends, as the window outlives it.
struct Utf8Console {
    UINT old = 0;
    Utf8Console() {
        if (!is_console(stream_handle(1)) && !is_console(stream_handle(2))) return;
        old = GetConsoleOutputCP();
        if (old == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) old = 0;
    }
    ~Utf8Console() {
        if (old) SetConsoleOutputCP(old);
    }
};
Utf8Console g_utf8_console;

}  // namespace

bool error_stream_is_terminal() {
    return is_console(stream_handle(2));
}

int redirect_error_stream(const std::string& host_path, size_t max_bytes) {
    std::wstring path = win::long_path(win::wide(host_path));
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d) &&
        ((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow) > max_bytes)
        MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    // Appending only; the log lies in the user's profile, whose folders only
    // the user (and the system's administrators) may read. Others may read
    // it while it is written, and move it aside.
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return win::fail();
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return -1;
    }
    std::fflush(stderr);
    int r = _dup2(fd, 2);
    _close(fd);
    if (r != 0) return -1;
    // Writes through the system's handle (write_text, other libraries) go
    // to the file as well.
    SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
    return 0;
}

int write_text(int stream, std::string_view utf8) {
    HANDLE h = stream_handle(stream);
    if (is_console(h)) {
        std::wstring w = win::wide(utf8);
        const wchar_t* p = w.data();
        size_t left = w.size();
        while (left > 0) {
            DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left), done = 0;
            if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0) return win::fail();
            p += done;
            left -= done;
        }
        return 0;
    }
    const char* p = utf8.data();
    size_t left = utf8.size();
    while (left > 0) {
        int n = _write(stream, p, left > 65536 ? 65536u : static_cast<unsigned>(left));
        if (n <= 0) return -1;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return 0;
}

std::string read_line_unechoed(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD old = 0;
    std::string line;
    if (in && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &old)) {
        // A console: read UTF-16 from it directly, so a password typed in
        // any script arrives whole, without the echo.
        SetConsoleMode(in, (old | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) &
                               ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        std::wstring w;
        wchar_t buf[256];
        DWORD got = 0;
        while (ReadConsoleW(in, buf, 256, &got, nullptr) && got > 0) {
            w.append(buf, got);
            if (w.back() == L'\n') break;
        }
        SetConsoleMode(in, old);
        std::fputs("\n", stderr);
        line = win::utf8(w);
    } else {
        std::getline(std::cin, line);
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
}

}  // namespace plat
