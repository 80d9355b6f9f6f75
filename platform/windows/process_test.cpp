#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cerrno>

#include "platform/windows/test_child.h"
#include "platform/windows/wide.h"

namespace plat {
namespace {

void write_all(HANDLE h, const std::string& s) {
    DWORD n = 0;
    WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

// Child roles:
//   "echo-args ARG...": writes each ARG to standard output, each ended by a
//     zero byte;
//   "copy CODE": copies standard input to standard output, writes "err" to
//     standard error and exits with CODE;
//   "sleep": waits to be ended;
//   "own-path": writes own_program_path() to standard output.
[[maybe_unused]] const bool kChild = [] {
    auto role = test::child_role();
    if (role.empty()) return false;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (role[0] == "echo-args") {
        for (size_t i = 1; i < role.size(); ++i) write_all(out, role[i] + '\0');
        ExitProcess(0);
    }
    if (role[0] == "copy" && role.size() == 2) {
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr) && n > 0)
            write_all(out, std::string(buf, n));
        write_all(GetStdHandle(STD_ERROR_HANDLE), "err");
        ExitProcess(static_cast<UINT>(std::stoi(role[1])));
    }
    if (role[0] == "sleep") Sleep(INFINITE);
    if (role[0] == "own-path") {
        write_all(out, own_program_path().value_or("?"));
        ExitProcess(0);
    }
    if (role[0] == "probe" && role.size() == 3) {
        // Exits with 1 when the handle value VALUE of the parent is, here too,
        // the event NAME: the handle was inherited.
        auto h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(role[1])));
        win::Handle named(OpenEventW(SYNCHRONIZE, FALSE, win::wide(role[2]).c_str()));
        using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
        auto compare = reinterpret_cast<Compare>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
        if (!named || !compare) ExitProcess(2);
        // The value free here is the one our own open may take.
        ExitProcess(named.get() != h && compare(h, named.get()) ? 1 : 0);
    }
    return false;
}();

TEST(Process, ArgumentsArriveAsGiven) {
    const std::vector<std::string> args = {
        "plain",      "with space", "tab\there",      "quote\"inside",   "\"",
        "trailing\\", "two\\\\",    "space then\\",   "a\\\\\"b",        "\\\\server\\share\\",
        "",           "中文 参数",  "路径\\文件夹\\", "end\\\" quoted\\"};
    int p[2];
    ASSERT_EQ(_pipe(p, 65536, _O_BINARY | _O_NOINHERIT), 0);
    std::vector<std::string> role = {"echo-args"};
    role.insert(role.end(), args.begin(), args.end());
    uint32_t pid = test::start_child(role, {.out_fd = p[1]});
    _close(p[1]);  // the child's copy is the only writer now
    ASSERT_NE(pid, 0u);
    std::string got;
    char buf[4096];
    for (int n; (n = _read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    _close(p[0]);
    int code = -2;
    ASSERT_TRUE(wait_child(pid, &code));
    EXPECT_EQ(code, 0);
    std::vector<std::string> seen;
    for (size_t start = 0, end; (end = got.find('\0', start)) != got.npos; start = end + 1)
        seen.push_back(got.substr(start, end - start));
    EXPECT_EQ(seen, args);
}

// A program whose path holds spaces and Chinese starts as any other.
TEST(Process, AProgramInAFolderWithAChineseNameStarts) {
    std::string folder = test::temp_path("程序 文件夹");
    std::string copy = folder + "\\测试 program.exe";
    ASSERT_TRUE(CreateDirectoryW(win::wide(folder).c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(win::wide(*own_program_path()).c_str(), win::wide(copy).c_str(), TRUE));
    // The child knows its own path; its arguments arrive.
    for (const char* role : {"own-path", "echo-args"}) {
        int p[2];
        ASSERT_EQ(_pipe(p, 4096, _O_BINARY | _O_NOINHERIT), 0);
        uint32_t pid = start_process(copy, {copy, "--child", role, "参数"}, {.out_fd = p[1]});
        _close(p[1]);
        std::string got;
        char buf[256];
        for (int n; (n = _read(p[0], buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        _close(p[0]);
        int code = -2;
        EXPECT_TRUE(pid != 0 && wait_child(pid, &code));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, role == std::string("own-path") ? copy : std::string("参数") + '\0');
    }
    // The child may hold its file a moment after its end (Wine).
    for (int i = 0; i < 100 && !DeleteFileW(win::wide(copy).c_str()); ++i) Sleep(50);
    EXPECT_TRUE(RemoveDirectoryW(win::wide(folder).c_str()));
}

TEST(Process, StreamsAreFilesOrNul) {
    std::string in = test::temp_path("in"), out = test::temp_path("out"),
                err = test::temp_path("err");
    ASSERT_TRUE(test::write_whole(in, "input\r\nbytes"));
    ASSERT_TRUE(test::write_whole(out, "an older, longer content to be replaced"));
    uint32_t pid = test::start_child({"copy", "7"}, {.in = in, .out = out, .err = err});
    ASSERT_NE(pid, 0u);
    int code = -2;
    ASSERT_TRUE(wait_child(pid, &code));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(test::read_whole(out), "input\r\nbytes");
    EXPECT_EQ(test::read_whole(err), "err");

    // By default every stream is NUL: nothing to read, nothing kept.
    pid = test::start_child({"copy", "0"});
    ASSERT_NE(pid, 0u);
    ASSERT_TRUE(wait_child(pid, &code));
    EXPECT_EQ(code, 0);
    for (const std::string& f : {in, out, err}) DeleteFileW(win::wide(f).c_str());

    errno = 0;
    EXPECT_EQ(test::start_child({"copy", "0"}, {.in = test::temp_path("missing")}), 0u);
    EXPECT_EQ(errno, ENOENT);
}

// Only the three streams go to a child, whatever else of ours is inheritable.
TEST(Process, NoOtherHandleLeaksIntoAChild) {
    std::string name = "Local\\pellomar-leak-probe-" + std::to_string(current_pid());
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    win::Handle probe(CreateEventW(&inheritable, TRUE, FALSE, win::wide(name).c_str()));
    ASSERT_TRUE(probe);
    auto value = std::to_string(reinterpret_cast<uintptr_t>(probe.get()));
    int p[2];
    ASSERT_EQ(_pipe(p, 4096, _O_BINARY | _O_NOINHERIT), 0);
    uint32_t pid = test::start_child({"probe", value, name}, {.out_fd = p[1], .err_fd = p[1]});
    _close(p[0]);
    _close(p[1]);
    ASSERT_NE(pid, 0u);
    int code = -2;
    ASSERT_TRUE(wait_child(pid, &code));
    EXPECT_EQ(code, 0);
}

TEST(Process, AChildIsWatchedUntilItEndsAndTerminatedIsASignal) {
    uint32_t pid = test::start_child({"sleep"});
    ASSERT_NE(pid, 0u);
    auto watched = open_process(pid);
    ASSERT_NE(watched, nullptr);
    EXPECT_EQ(watched->pid(), pid);
    EXPECT_EQ(watched->wait(0), WaitResult::timeout);
    int code = -2;
    EXPECT_FALSE(child_exited(pid, &code));
    EXPECT_TRUE(same_program(pid));
    EXPECT_FALSE(same_program(current_pid()));

    ASSERT_EQ(terminate_process(pid), 0);
    EXPECT_EQ(watched->wait(20000), WaitResult::signaled);
    for (int i = 0; i < 200 && !child_exited(pid, &code); ++i) Sleep(50);
    EXPECT_EQ(code, -1);
    EXPECT_FALSE(same_program(pid));
    errno = 0;
    EXPECT_FALSE(wait_child(pid, &code));  // taken already
    EXPECT_EQ(errno, ECHILD);
    errno = 0;
    EXPECT_EQ(open_process(0), nullptr);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Process, ADetachedProgramIsGoneWhenItEnds) {
    uint32_t pid = start_detached_process(*own_program_path(), {"child", "--child", "copy", "3"});
    ASSERT_NE(pid, 0u);
    // Nothing of ours holds it: once it ends, its pid names no process.
    bool gone = false;
    for (int i = 0; i < 600 && !gone; ++i) {
        gone = open_process(pid) == nullptr;
        if (!gone) Sleep(100);
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(errno, ESRCH);

    errno = 0;
    EXPECT_EQ(start_detached_process("C:\\nonexistent\\program.exe", {"program"}), 0u);
    EXPECT_EQ(errno, ENOENT);
}

TEST(Process, OwnProgramPathIsTheRunningProgram) {
    auto path = own_program_path();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ends_with(".exe")) << *path;
    EXPECT_EQ(path->substr(1, 2), ":\\") << *path;
    EXPECT_NE(GetFileAttributesW(win::wide(*path).c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace plat
