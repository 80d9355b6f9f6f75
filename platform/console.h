// The terminal: the engine's error stream when it runs without one, and
// lines typed without echo.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

// Whether standard error is a terminal.
bool error_stream_is_terminal();
// Sends standard error to the file (appending, owner-only). A file already
// larger than max_bytes is first moved to "<file>.1", so the log stays
// bounded. 0 or -1.
int redirect_error_stream(const std::string& host_path, size_t max_bytes);

// Writes UTF-8 text to standard output (1) or standard error (2): to a
// Windows console window as UTF-16, so Chinese shows whatever the console's
// code page; anywhere else (a file, a pipe, a terminal) as the bytes
// themselves. 0, or -1 with errno set.
int write_text(int stream, std::string_view utf8);

// Shows the prompt on standard error and reads one line of standard input,
// not echoed when it is a terminal (a password). Without its line end.
std::string read_line_unechoed(const char* prompt);

}  // namespace plat
