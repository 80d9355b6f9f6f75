// The console's repository commands: `autocheck` verifies every object the
// versions reach, `commit-log` lists the versions and the remove list.
// Main thread only.
#pragma once

#include <span>
#include <string>

namespace pm {

int cmd_autocheck(std::span<const std::u16string> args);
int cmd_commit_log(std::span<const std::u16string> args);

}  // namespace pm
