/*
 * Looks at, starts, waits for and ends Linux processes. Watching goes through a pidfd held in a
 * Process object, while children are started with posix_spawn and collected with waitpid. A
 * child's exit status can be collected once, so a pid from start_process belongs with child_exited
 * or wait_child, and one from start_detached_process is left to its own thread. Failures come back
 * as 0, null, false or -1, mostly with the reason in errno.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/fd.h"

extern char** environ;

namespace plat {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}
namespace {

// A pidfd refers to exactly one process, so a recycled pid can never be
// mistaken for the client we were told to watch.
class LinuxProcess final : public Process {
  public:
    LinuxProcess(uint32_t pid, Fd fd) : pid_(pid), fd_(std::move(fd)) {}

    uint32_t pid() const override { return pid_; }

    WaitResult wait(uint32_t timeout_ms) override {
        pollfd p{fd_.get(), POLLIN, 0};
        // poll takes a negative timeout as "no limit".
        int t = timeout_ms == kWaitForever ? -1 : static_cast<int>(timeout_ms);
        for (;;) {
            int r = ::poll(&p, 1, t);
            // A pidfd turns readable when its process ends, so any event means the end.
            if (r > 0) return WaitResult::signaled;
            if (r == 0) return WaitResult::timeout;
            if (errno != EINTR) return WaitResult::failed;
        }
    }

  private:
    uint32_t pid_;
    Fd fd_;
};

}  // namespace

uint32_t current_pid() {
    return static_cast<uint32_t>(::getpid());
}

std::unique_ptr<Process> open_process(uint32_t pid) {
    // Above 0x7FFFFFFF the cast to pid_t would turn negative: 0xFFFFFFFF would become -1.
    if (pid == 0 || pid > 0x7FFFFFFF) {
        errno = ESRCH;
        return nullptr;
    }
    Fd fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
    if (!fd) return nullptr;
    return std::make_unique<LinuxProcess>(pid, std::move(fd));
}

std::optional<std::string> own_program_path() {
    char buf[4097];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n < 0) return std::nullopt;
    // readlink cuts a long path without an error, so a full buffer may hold a cut one. 4096 bytes
    // still pass, 4097 do not.
    if (static_cast<size_t>(n) >= sizeof buf) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return std::string(buf, static_cast<size_t>(n));
}

bool same_program(uint32_t pid) {
    // The caller itself does not count as another process of the same program.
    if (pid == 0 || pid == current_pid() || pid > 0x7FFFFFFF) return false;
    char mine[4096], theirs[4096];
    ssize_t a = ::readlink("/proc/self/exe", mine, sizeof mine - 1);
    ssize_t b =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), theirs, sizeof theirs - 1);
    // Both calls return -1 on failure, so a > 0 keeps two failures from counting as a match.
    return a > 0 && a == b && std::memcmp(mine, theirs, static_cast<size_t>(a)) == 0;
}

// args holds the whole argv, the program's own name first; program is used as a path, without a
// PATH search. Returns 0 with errno set when nothing was started.
uint32_t start_process(const std::string& program, const std::vector<std::string>& args,
                       const StdStreams& streams) {
    // The pointers borrow from args, which must stay unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // For each stream a descriptor of 0 or more wins over the path.
    if (streams.in_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, streams.in_fd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, streams.in.c_str(), O_RDONLY, 0);
    if (streams.out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, streams.out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    if (streams.err_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, streams.err_fd, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    pid_t child = 0;
    int rc = posix_spawn(&child, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // posix_spawn returns its error instead of setting errno.
        errno = rc;
        return 0;
    }
    return static_cast<uint32_t>(child);
}

namespace {

// Waits for one child and so reaps it; the thread ends with it.
void* reap(void* arg) {
    // The pid travels in the pointer itself, so nothing has to be allocated or freed.
    auto pid = static_cast<pid_t>(reinterpret_cast<intptr_t>(arg));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

}  // namespace

uint32_t start_detached_process(const std::string& program, const std::vector<std::string>& args,
                                const StdStreams& streams) {
    // The thread takes the exit status, so child_exited on this pid may report -1.
    uint32_t pid = start_process(program, args, streams);
    if (pid == 0) return 0;
    // A small thread of its own waits for the child: the UI thread that
    // started it has nothing to poll, and a process-wide SIGCHLD policy would
    // take the exit codes from the callers of child_exited. Should no thread
    // be available, the child still runs and is reaped when we exit.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int saved = errno;
    pthread_create(&thread, &attr, reap, reinterpret_cast<void*>(static_cast<intptr_t>(pid)));
    pthread_attr_destroy(&attr);
    errno = saved;
    return pid;
}

bool child_exited(uint32_t pid, int* exit_code) {
    int status = 0;
    pid_t r;
    do r = ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    // Still running: exit_code stays untouched.
    if (r == 0) return false;
    if (r < 0) {  // not our child (or reaped elsewhere): ended as far as we can tell
        *exit_code = -1;
        return true;
    }
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

bool wait_child(uint32_t pid, int* exit_code) {
    // waitpid reads 0 and negative values as groups of children, and would take some other child's
    // status.
    if (pid == 0 || pid > 0x7FFFFFFF) {
        errno = ECHILD;
        return false;
    }
    int status = 0;
    pid_t r;
    do r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
    while (r < 0 && errno == EINTR);
    // Unlike child_exited, a child that cannot be waited for is a failure here, with errno from
    // waitpid.
    if (r < 0) return false;
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

int terminate_process(uint32_t pid) {
    // kill would send 0 to our own process group and -1 to every process we may signal.
    if (pid == 0 || pid > 0x7FFFFFFF) {
        errno = ESRCH;
        return -1;
    }
    return ::kill(static_cast<pid_t>(pid), SIGKILL);
}

}  // namespace plat
