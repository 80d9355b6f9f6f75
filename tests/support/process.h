// Runs the programs under test as real processes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pm::test {

struct Run {
    int exit_code = -1;  // -1 when it did not end in time (it is killed then)
    std::string out;
    std::string err;
};

// The program a test drives: the one this build made (`built`, a path), or,
// when PELLOMAR_TEST_PROGRAMS names a folder, the program of the same name
// in it, so the same tests check an installed copy (/usr/lib/pellomar).
std::string program(const std::string& built);

// The engine processes (PellomarEngine) of a test session, found through
// /proc by their PELLOMAR_SESSION: the engine, and any start handing over.
std::vector<pid_t> engine_pids(const std::string& session);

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

    pid_t pid() const { return pid_; }
    // The exit code once it ended within timeout_ms, else -1.
    int wait(int timeout_ms);
    void kill_hard();
    std::string err() const;

  private:
    pid_t pid_ = -1;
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
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffered_;
    bool reaped_ = false;
    int code_ = -1;
};

}  // namespace pm::test
