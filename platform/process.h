// Processes: the own id, and waiting for another process to end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/named_object.h"

namespace plat {

uint32_t current_pid();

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
// Starts program with args (args[0] is the name it sees), its standard
// streams on /dev/null so it never holds ours open. Its pid, or 0 (errno).
uint32_t start_process(const std::string& program, const std::vector<std::string>& args);
// For a child of this process: true, with its exit code (-1 when a signal
// ended it), once it has ended; false while it runs.
bool child_exited(uint32_t pid, int* exit_code);
// Ends a process at once. 0 or -1.
int terminate_process(uint32_t pid);

}  // namespace plat
