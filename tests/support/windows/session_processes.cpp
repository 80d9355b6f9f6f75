#include "tests/support/session_processes.h"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <chrono>
#include <thread>

namespace pm::test {
namespace {

// The job this process and everything it starts run in (children stay in
// their parent's job unless they ask to break away, which ours never do).
HANDLE g_job = nullptr;

// The processes of our job, but this one; with engines_only, those of
// PellomarEngine.exe.
std::vector<uint32_t> job_processes(bool engines_only) {
    std::vector<uint32_t> out;
    if (!g_job) return out;
    std::vector<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        if (e.th32ProcessID == GetCurrentProcessId()) continue;
        if (engines_only && lstrcmpiW(e.szExeFile, L"PellomarEngine.exe") != 0) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
        if (!p) continue;
        BOOL in_job = FALSE;
        if (IsProcessInJob(p, g_job, &in_job) && in_job) out.push_back(e.th32ProcessID);
        CloseHandle(p);
    }
    CloseHandle(snap);
    return out;
}

bool gone(uint32_t pid) {
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) return true;
    bool ended = WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
    CloseHandle(p);
    return ended;
}

}  // namespace

// A test process runs one session (its world's) and the sessions below it,
// so every program of its job belongs to them.
std::vector<uint32_t> engine_pids(const std::string&) {
    return job_processes(true);
}

void kill_process(uint32_t pid) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!p) return;
    TerminateProcess(p, 1);
    WaitForSingleObject(p, 5000);
    CloseHandle(p);
}

void end_session(const std::string&) {
    // Windows has no polite signal for a program without a window: each
    // ends at once, as the system's own end of a session would.
    for (uint32_t pid : job_processes(false)) kill_process(pid);
    for (uint32_t pid : job_processes(false))
        for (int i = 0; i < 500 && !gone(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void hold_started_programs() {
    if (g_job) return;
    g_job = CreateJobObjectW(nullptr, nullptr);
    if (!g_job) return;
    // Programs left running when the test process ends, crashed or not,
    // end with it: the job ends when its last handle (ours) goes.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(g_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (!AssignProcessToJobObject(g_job, GetCurrentProcess())) {
        CloseHandle(g_job);
        g_job = nullptr;
    }
}

void remove_session_leftovers(const std::string&) {
    // Named kernel objects end with their last holder.
}

}  // namespace pm::test
