// How pellomar-cli reaches the engine: starts it (or hands this process to
// the running one) and sends requests; reads passwords from the terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ipc/client.h"

namespace pm::cli {

// Starts PellomarEngine from this program's folder (or $PELLOMAR_ENGINE)
// with -ui_pid of this process, then connects. Null (reported) on failure.
std::unique_ptr<EngineClient> start_engine();

// A password typed without echo (a line of standard input when it is no
// terminal). Nothing for an empty line.
std::optional<std::string> read_password(const char* prompt);

// A device root as the engine takes it ("/E/") from "E:", "E:\", "/E/" or a
// folder of the host.
std::optional<std::u16string> device_root(const std::string& typed);
// A local path in the engine's form from a host path or a drive path.
std::optional<std::u16string> local_path(const std::string& typed);

// Whether something (a file, folder or symbolic link, dangling or not) is at
// a local path, as typed and as local_path gave it.
bool local_path_taken(const std::string& typed, const std::u16string& path);

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string format_time(int64_t t);
// The protocol carries times as signed 32-bit seconds since 1970.
inline constexpr int64_t kTimeMax = 2147483647;
// Seconds since 1970 from "YYYY-MM-DD[ HH:MM[:SS]]" (local time) or a number,
// within 0..kTimeMax. Nothing, with *why saying what is wrong, otherwise.
std::optional<int64_t> parse_time(std::string_view text, std::string* why = nullptr);

}  // namespace pm::cli
