// Processes: the own id, and waiting for another process to end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/named_object.h"

namespace plat {

// What the system's program files end with: ".exe" on Windows, nothing on
// Linux. Our programs find each other by their names in one folder.
#ifdef _WIN32
inline constexpr char kProgramSuffix[] = ".exe";
#else
inline constexpr char kProgramSuffix[] = "";
#endif

uint32_t current_pid();
// This program's arguments as UTF-8, argv[0] first. On Windows the narrow
// argv is in the ANSI code page and loses what it cannot hold (Chinese
// names): there they come from the wide command line instead.
std::vector<std::string> program_arguments(int argc, char** argv);
// Host path of this process's own program file; nothing (errno set; ENAMETOOLONG
// past 4096 bytes) when it cannot be found out.
std::optional<std::string> own_program_path();

class Process {
  public:
    virtual ~Process() = default;
    virtual uint32_t pid() const = 0;
    // signaled once the process has ended.
    virtual WaitResult wait(uint32_t timeout_ms) = 0;
};

// Null (errno set) when no such process exists or it cannot be watched.
std::unique_ptr<Process> open_process(uint32_t pid);

// Whether pid is another running process of this user started from the same
// program file as this one (a pid may have been reused by anything else).
bool same_program(uint32_t pid);
// Where a started program's standard streams go: files opened for it (input
// read-only, output and errors truncated, owner-only). By default /dev/null,
// so it never holds ours open.
struct StdStreams {
    std::string in = "/dev/null";
    std::string out = "/dev/null";
    std::string err = "/dev/null";
    // A descriptor of ours (a pipe end; on Windows a C runtime descriptor,
    // as _pipe makes) given instead of the file, or -1.
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
};
// Starts program with args (args[0] is the name it sees). Its pid, or 0 (errno).
uint32_t start_process(const std::string& program, const std::vector<std::string>& args,
                       const StdStreams& streams = {});
// Starts program as start_process does, for a program that lives on its own
// (one of our programs started for the user): nobody waits for it here, and
// it is reaped as soon as it ends instead of lingering as a zombie until this
// process exits. Its pid, which the caller must not wait for, or 0 (errno).
uint32_t start_detached_process(const std::string& program, const std::vector<std::string>& args,
                                const StdStreams& streams = {});
// For a child of this process: true, with its exit code (-1 when a signal
// ended it; on Windows a crash or terminate_process, an exit code of
// 0xC0000000 and up), once it has ended; false while it runs.
bool child_exited(uint32_t pid, int* exit_code);
// For a child of this process: waits without time-out until it has ended and
// gives its exit code (-1 when a signal ended it). False (errno set) when it
// is not a child of ours or was reaped elsewhere.
bool wait_child(uint32_t pid, int* exit_code);
// Ends a process at once. 0 or -1.
int terminate_process(uint32_t pid);

}  // namespace plat
