// The engine's entry: start-up in a fixed order, then console, hand-off or
// service mode. Runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pm {

// The process's exit code.
int engine_main(int argc, char** argv);

// The ui pid from the arguments after the program name: the value after the
// last "-ui_pid" (leading digits count, anything else reads as 0), 0 without
// one. Nothing, after reporting "invalid command line", when "-ui_pid" is the
// last argument.
std::optional<uint32_t> parse_ui_pid(std::span<const std::u16string> args);

}  // namespace pm
