// Console mode: the maintenance commands a person runs from a terminal.
// Runs on the main thread only.
#pragma once

#include <span>
#include <string>

namespace pm {

// args starts at the word "console". Runs the named command with its own name
// as argument 0, then asks for ENTER and returns the command's result. A
// missing or unknown command prints the usage list and exits with 1.
int console_main(std::span<const std::u16string> args);

}  // namespace pm
