// Processes: the own id, and waiting for another process to end.
#pragma once

#include <cstdint>
#include <memory>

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
// Ends a process at once. 0 or -1.
int terminate_process(uint32_t pid);

}  // namespace plat
