#include "platform/process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/clock.h"

namespace plat {
namespace {

// The state letter of a process ('Z' for a zombie), or 0 once it is gone.
char stateOf(uint32_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return 0;
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

TEST(Process, ADetachedProgramIsReapedWhenItEnds) {
    uint32_t pid = start_detached_process("/bin/sh", {"sh", "-c", "exit 3"});
    ASSERT_NE(pid, 0u);
    // A zombie would stay until this process ends; a reaped child vanishes.
    for (int i = 0; i < 600 && stateOf(pid) != 0; ++i) sleep_ms(100);
    EXPECT_EQ(stateOf(pid), 0);

    errno = 0;
    EXPECT_EQ(start_detached_process("/nonexistent/program", {"program"}), 0u);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace plat
