#include "tests/support/session_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace pm::test {
namespace {

// The processes whose program file has one of these names and whose
// environment names the session (or, with below, a session below it:
// "tag-pid-3").
std::vector<uint32_t> processes_of(const std::string& session, bool engines_only, bool below) {
    std::vector<uint32_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = std::stoi(name);
        if (pid == getpid()) continue;
        std::ifstream cmd(e.path() / "cmdline");
        std::string argv0;
        std::getline(cmd, argv0, '\0');
        std::string program = std::filesystem::path(argv0).filename().string();
        bool ours = engines_only ? program == "PellomarEngine"
                                 : program == "PellomarEngine" || program == "Pellomar" ||
                                       program == "Mountwise" || program == "pellomar-cli";
        if (!ours) continue;
        std::ifstream env(e.path() / "environ");
        for (std::string var; std::getline(env, var, '\0');)
            if (var == "PELLOMAR_SESSION=" + session ||
                (below && var.starts_with("PELLOMAR_SESSION=" + session + "-"))) {
                out.push_back(static_cast<uint32_t>(pid));
                break;
            }
    }
    return out;
}

}  // namespace

std::vector<uint32_t> engine_pids(const std::string& session) {
    return processes_of(session, true, false);
}

void kill_process(uint32_t pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void end_session(const std::string& session) {
    // Not the rest of the session: a private session bus started in the
    // world must outlive a case, the process's GDBus ends it with the bus.
    std::vector<uint32_t> pids = processes_of(session, false, true);
    for (uint32_t pid : pids) ::kill(static_cast<pid_t>(pid), SIGTERM);
    auto gone = [](pid_t pid) {
        // Our own child (an engine the test started) is reaped; any other
        // is gone once it no longer answers.
        return ::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0;
    };
    for (uint32_t p : pids) {
        auto pid = static_cast<pid_t>(p);
        for (int i = 0; i < 500 && !gone(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!gone(pid)) {
            ::kill(pid, SIGKILL);
            for (int i = 0; i < 500 && !gone(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

void hold_started_programs() {
    // Linux finds them by their environment.
}

void remove_session_leftovers(const std::string& session) {
    // The folder of the session's named objects (platform/linux/named_object.cpp
    // places it; a world's session name needs no escaping there).
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string root =
        (base && *base) ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    std::error_code ec;
    std::filesystem::remove_all(root + "/pellomar-" + std::to_string(getuid()) + "-" + session, ec);
}

}  // namespace pm::test
