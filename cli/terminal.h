// What pellomar-cli reads from and writes for a person beyond its command
// line: passwords typed without echo, and times as typed and shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/requests.h"

namespace pm::cli {

// A password typed without echo (a line of standard input when it is no
// terminal). Nothing for an empty line.
std::optional<std::string> read_password(const char* prompt);

// "YYYY-MM-DD HH:MM:SS" in local time.
std::string format_time(int64_t t);
using client::kTimeMax;
// Seconds since 1970 from "YYYY-MM-DD[ HH:MM[:SS]]" (local time) or a number,
// within 0..kTimeMax. Nothing, with *why saying what is wrong, otherwise.
std::optional<int64_t> parse_time(std::string_view text, std::string* why = nullptr);

}  // namespace pm::cli
