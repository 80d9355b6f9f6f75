// Runs the programs under test as real processes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/session_processes.h"

namespace pm::test {

// Exit codes as a POSIX shell reports them on every system: 0 to 255 (a
// program's -1 is 255), 128 for a program that crashed or was killed, -1
// while it has not ended.
// A program that does nothing for `seconds` (tests/idle.cpp), as a client
// whose lifetime an engine under test follows.
inline std::vector<std::string> idle_program(int seconds = 600) {
    return {PELLOMAR_IDLE, std::to_string(seconds)};
}

struct Run {
    int exit_code = -1;  // -1 when it did not end in time (it is killed then)
    std::string out;
    std::string err;
};

// The program a test drives: the one this build made (`built`, a path), or,
// when PELLOMAR_TEST_PROGRAMS names a folder, the program of the same name
// in it, so the same tests check an installed copy (/usr/lib/pellomar).
std::string program(const std::string& built);

// Runs to its end (at most timeout_ms), feeding `input` on standard input.
Run run(const std::vector<std::string>& argv, const std::string& input = "",
        int timeout_ms = 20000);

// Starts in the background with standard output and error going to files.
class Background {
  public:
    explicit Background(const std::vector<std::string>& argv);
    ~Background();  // kills it if still running
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    uint32_t pid() const { return pid_; }
    // The exit code once it ended within timeout_ms, else -1.
    int wait(int timeout_ms);
    void kill_hard();
    std::string err() const;

  private:
    uint32_t pid_ = 0;
    bool reaped_ = false;
    int code_ = -1;
    std::string err_path_;
};

}  // namespace pm::test

namespace pm::test {

// A process we talk to line by line: its standard input and output are pipes.
class Peer {
  public:
    explicit Peer(const std::vector<std::string>& argv);
    ~Peer();  // closes its input, then kills it if it does not end
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The next line it printed, or "" when none came within timeout_ms.
    std::string line(int timeout_ms = 10000);
    // Writes text and a line feed to its standard input.
    void send(const std::string& text);
    void close_input();
    int wait(int timeout_ms);
    void kill_hard();
    uint32_t pid() const { return pid_; }

  private:
    uint32_t pid_ = 0;
    int in_ = -1, out_ = -1;
    // What it printed, read by a thread of its own so that waiting for a
    // line can time out on every system.
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable more_;
    std::string buffered_;
    bool ended_ = false;
    bool reaped_ = false;
    int code_ = -1;
};

}  // namespace pm::test
