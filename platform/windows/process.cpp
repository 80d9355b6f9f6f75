// Processes through their handles: a handle names exactly one process for
// as long as it is held, so a recycled pid is never mistaken for the
// process we watch, and waiting on it replaces Linux's pidfd. The handles
// of our children sit in a table until their exit code is taken
// (child_exited, wait_child), which is what reaping means here; a detached
// program's handle is closed at once, so nothing of it lingers once it ends.
//
// An exit code of a crash or of terminate_process (an NTSTATUS error code,
// 0xC0000000 and up) is reported as -1, as Linux reports a death by signal.
#include "platform/process.h"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/windows/security.h"
#include "platform/windows/wide.h"
// The command line split as the C run-time does; after windows.h.
#include <shellapi.h>

namespace plat {

std::vector<std::string> program_arguments(int argc, char** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(win::utf8(wide[i]));
    LocalFree(wide);
    return out;
}
namespace {

using win::Handle;

// What terminate_process leaves as the exit code: "ended from outside".
constexpr UINT kTerminated = 0xC000013A;

class WinProcess final : public Process {
  public:
    WinProcess(uint32_t pid, Handle h) : pid_(pid), h_(std::move(h)) {}
    uint32_t pid() const override { return pid_; }
    WaitResult wait(uint32_t timeout_ms) override {
        switch (WaitForSingleObject(h_.get(), timeout_ms == kWaitForever ? INFINITE : timeout_ms)) {
            case WAIT_OBJECT_0:
                return WaitResult::signaled;
            case WAIT_TIMEOUT:
                return WaitResult::timeout;
            default:
                win::fail();
                return WaitResult::failed;
        }
    }

  private:
    uint32_t pid_;
    Handle h_;
};

// Our children not yet waited for, by pid. A pid stays ours while its handle
// is held here, so no other process can take it meanwhile.
std::mutex g_children_lock;
std::map<uint32_t, Handle> g_children;

int exit_code_of(HANDLE h) {
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code)) return -1;
    return code >= 0xC0000000 ? -1 : static_cast<int>(code);
}

// The full path of a process's program in the kernel's own form, to compare
// two of them.
std::wstring image_of(HANDLE process) {
    std::wstring buf(512, L'\0');
    for (;;) {
        DWORD n = static_cast<DWORD>(buf.size());
        if (QueryFullProcessImageNameW(process, 0, buf.data(), &n)) return buf.substr(0, n);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || buf.size() >= 32768) return {};
        buf.resize(buf.size() * 2);
    }
}

bool same_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
    Handle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buf(size ? size : 1, '\0');
    PSID me = win::user_sid();
    return GetTokenInformation(token, TokenUser, buf.data(), size, &size) && me &&
           EqualSid(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, me);
}

// One argument as the Microsoft C runtime's parser reads it back: quoted
// when it holds a space, a tab or a quote (or is empty); inside quotes a
// quote is escaped with a backslash, and backslashes are doubled where they
// come before a quote (an escaped one or the closing one), nowhere else.
void append_quoted(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == arg.npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A standard stream of the child: an inheritable duplicate of one of our
// descriptors, or a file opened for it.
Handle stream_for(int fd, const std::string& path, bool input) {
    intptr_t os = fd >= 0 ? _get_osfhandle(fd) : -1;
    // A program without a console has no standard streams (the C runtime
    // says -2 for them): its child gets NUL there, as it would from a
    // stream of ours that goes nowhere.
    bool none = fd >= 0 && fd <= 2 && os == -2;
    if (fd >= 0 && !none) {
        auto ours = reinterpret_cast<HANDLE>(os);
        if (ours == INVALID_HANDLE_VALUE || !ours) {
            errno = EBADF;
            return {};
        }
        HANDLE dup = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &dup, 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
            win::fail();
            return {};
        }
        return Handle(dup);
    }
    bool null = none || path == "/dev/null";
    std::wstring name = null ? L"NUL" : win::long_path(win::wide(path));
    // Files made for the child are the user's alone; NUL and an input file
    // keep what they have.
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, TRUE};
    SECURITY_ATTRIBUTES* sa = input || null ? &plain : win::owner_only(true);
    if (!sa) return {};
    Handle h(CreateFileW(name.c_str(), input ? GENERIC_READ : GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, sa,
                         input ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) win::fail();
    return h;
}

// Starts the program; its process and thread handles (the caller closes
// them), or none (errno set).
PROCESS_INFORMATION start(const std::string& program, const std::vector<std::string>& args,
                          const StdStreams& streams, DWORD flags) {
    PROCESS_INFORMATION pi{};
    std::wstring line;
    for (const std::string& a : args) {
        if (!line.empty()) line += L' ';
        append_quoted(line, win::wide(a));
    }
    Handle in = stream_for(streams.in_fd, streams.in, true);
    if (!in) return pi;
    Handle out = stream_for(streams.out_fd, streams.out, false);
    if (!out) return pi;
    Handle err = stream_for(streams.err_fd, streams.err, false);
    if (!err) return pi;

    // Exactly these three handles go to the child, whatever else of ours is
    // inheritable at this moment.
    HANDLE list[3] = {in.get(), out.get(), err.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<uint64_t> attributes(size / 8 + 1);  // aligned for the pointers it holds
    auto* attr = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(attr, 1, 0, &size)) {
        win::fail();
        return pi;
    }
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in.get();
    si.StartupInfo.hStdOutput = out.get();
    si.StartupInfo.hStdError = err.get();
    si.lpAttributeList = attr;
    std::wstring app = win::wide(program);
    std::replace(app.begin(), app.end(), L'/', L'\\');
    bool ok = UpdateProcThreadAttribute(attr, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                        sizeof list, nullptr, nullptr) &&
              CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, TRUE,
                             flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                             nullptr, nullptr, &si.StartupInfo, &pi);
    if (!ok) {
        DWORD e = GetLastError();
        pi = {};
        errno = win::errno_of(e);
    }
    DeleteProcThreadAttributeList(attr);
    return pi;
}

}  // namespace

uint32_t current_pid() {
    return GetCurrentProcessId();
}

std::optional<std::string> own_program_path() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            win::fail();
            return std::nullopt;
        }
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        if (buf.size() >= 32768) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
    // A program started through a long path may be told its name with the
    // prefix; the host path is the drive form.
    if (buf.starts_with(L"\\\\?\\UNC\\"))
        buf = L"\\\\" + buf.substr(8);
    else if (buf.starts_with(L"\\\\?\\"))
        buf = buf.substr(4);
    std::string path = win::utf8(buf);
    if (path.size() > 4096) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return path;
}

std::unique_ptr<Process> open_process(uint32_t pid) {
    Handle h(pid == 0 ? nullptr
                      : OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h) {
        // The system's word for a pid nobody has is a bad parameter.
        DWORD e = pid == 0 ? ERROR_INVALID_PARAMETER : GetLastError();
        errno = e == ERROR_INVALID_PARAMETER ? ESRCH : win::errno_of(e);
        return nullptr;
    }
    return std::make_unique<WinProcess>(pid, std::move(h));
}

bool same_program(uint32_t pid) {
    if (pid == 0 || pid == current_pid()) return false;
    Handle h(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!h || WaitForSingleObject(h.get(), 0) != WAIT_TIMEOUT) return false;
    std::wstring mine = image_of(GetCurrentProcess()), theirs = image_of(h.get());
    // Windows file names ignore case.
    return !mine.empty() &&
           CompareStringOrdinal(mine.data(), static_cast<int>(mine.size()), theirs.data(),
                                static_cast<int>(theirs.size()), TRUE) == CSTR_EQUAL &&
           same_user(h.get());
}

uint32_t start_process(const std::string& program, const std::vector<std::string>& args,
                       const StdStreams& streams) {
    // A console program gets no console window of its own: its streams are
    // the ones given here.
    PROCESS_INFORMATION pi = start(program, args, streams, CREATE_NO_WINDOW);
    if (!pi.hProcess) return 0;
    CloseHandle(pi.hThread);
    std::lock_guard g(g_children_lock);
    g_children[pi.dwProcessId] = Handle(pi.hProcess);
    return pi.dwProcessId;
}

uint32_t start_detached_process(const std::string& program, const std::vector<std::string>& args,
                                const StdStreams& streams) {
    // No console at all, and a process group of its own, so a Ctrl+C in a
    // console of ours never reaches it.
    PROCESS_INFORMATION pi =
        start(program, args, streams, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
    if (!pi.hProcess) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

bool child_exited(uint32_t pid, int* exit_code) {
    std::lock_guard g(g_children_lock);
    auto it = g_children.find(pid);
    if (it == g_children.end()) {  // not our child (or taken already): ended as far as we know
        *exit_code = -1;
        return true;
    }
    if (WaitForSingleObject(it->second.get(), 0) == WAIT_TIMEOUT) return false;
    *exit_code = exit_code_of(it->second.get());
    g_children.erase(it);
    return true;
}

bool wait_child(uint32_t pid, int* exit_code) {
    Handle h;
    {
        std::lock_guard g(g_children_lock);
        auto it = g_children.find(pid);
        if (it == g_children.end()) {
            errno = ECHILD;
            return false;
        }
        h = std::move(it->second);
        g_children.erase(it);
    }
    if (WaitForSingleObject(h.get(), INFINITE) != WAIT_OBJECT_0) {
        win::fail();
        return false;
    }
    *exit_code = exit_code_of(h.get());
    return true;
}

int terminate_process(uint32_t pid) {
    if (pid == 0) {
        errno = ESRCH;
        return -1;
    }
    Handle h(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!h) {
        DWORD e = GetLastError();
        errno = e == ERROR_INVALID_PARAMETER ? ESRCH : win::errno_of(e);
        return -1;
    }
    return TerminateProcess(h.get(), kTerminated) ? 0 : win::fail();
}

}  // namespace plat
