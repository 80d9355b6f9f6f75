/*
 * Starts programs through plat::start_process and collects their exit codes and output in three
 * ways. run keeps all three streams in temporary files and returns when the program has ended or
 * been killed. Background leaves the program running and keeps its standard error in a file, while
 * Peer talks to it over pipes, with a reader thread filling a buffer that line() empties under the
 * same lock. All three wait through wait_for, whose reaped flag tells whether the process id still
 * has to be killed and collected.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/process.h"
#include "tests/support/test_env.h"

namespace pm::test {
namespace {

uint32_t start(const std::vector<std::string>& argv, const plat::StdStreams& streams) {
    // at(0) throws on an empty argv, before argv[0] is used for the message.
    uint32_t pid = plat::start_process(argv.at(0), argv, streams);
    if (pid == 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

// The exit code as Run documents it.
int shell_code(int code) {
#ifdef _WIN32
    // Windows keeps main's return in 32 bits (-1 is 0xFFFFFFFF) and gives a
    // crashed program the status that ended it (0xC0000005 and the like).
    if (static_cast<uint32_t>(code) >= 0xC0000000u && code != -1) return 128;
    // The low byte, as a POSIX shell would show it: -1 becomes 255 and 256 becomes 0.
    return code & 0xFF;
#else
    return code == -1 ? 128 : code;  // -1: a signal ended it
#endif
}

// Asks every 10 ms whether the child has ended, and at least once even with a timeout of 0. On a
// timeout it returns -1 and leaves reaped alone. shell_code never gives -1, so that value means
// "still running".
int wait_for(uint32_t pid, int timeout_ms, bool& reaped) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int code = -1;
        if (plat::child_exited(pid, &code)) {
            reaped = true;
            return shell_code(code);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Only for a process not yet reaped: after that the system may give the same id to another
// program.
void kill_and_reap(uint32_t pid) {
    plat::terminate_process(pid);
    int code = 0;
    plat::wait_child(pid, &code);
}

std::string temp_file(const char* tag) {
    static std::atomic<int> counter = 0;
    const char* base = std::getenv("TMPDIR");
    std::filesystem::path under =
        base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    // The process id keeps test processes apart, the counter the calls within one: the first run
    // in process 4242 gets pellomar-run-4242-1.in, -2.out and -3.err.
    return (under / ("pellomar-run-" + std::to_string(plat::current_pid()) + "-" +
                     std::to_string(++counter) + "." + tag))
        .string();
}

// What a program printed, with its line ends as the tests write them: a
// Windows program's text streams end lines with CR LF.
std::string lines_of(std::string text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size());
    // Drops a CR only right before an LF: "a\r\n" becomes "a\n", while "a\rb" and a CR at the very
    // end stay.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
#else
    return text;
#endif
}

// A pipe whose ends no other program we start inherits.
void make_pipe(int fds[2]) {
#ifdef _WIN32
    if (_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) throw std::runtime_error("pipe");
#else
    // If another child inherited a write end, the reader would not see the end of the output until
    // that child ended too.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
#endif
}

}  // namespace

Run run(const std::vector<std::string>& argv, const std::string& input, int timeout_ms) {
    std::string in = temp_file("in"), out = temp_file("out"), err = temp_file("err");
    // Files instead of pipes: the program can print any amount without waiting for us to read it.
    write_host(in, input);
    uint32_t pid = start(argv, {in, out, err});
    bool reaped = false;
    Run r;
    r.exit_code = wait_for(pid, timeout_ms, reaped);
    // After a timeout exit_code stays -1. The program is ended before its files are read, so what
    // it printed until then is still returned.
    if (!reaped) kill_and_reap(pid);
    r.out = lines_of(read_host(out));
    r.err = lines_of(read_host(err));
    std::error_code ec;
    for (const std::string& f : {in, out, err}) std::filesystem::remove(f, ec);
    return r;
}

Background::Background(const std::vector<std::string>& argv) : err_path_(temp_file("err")) {
    pid_ = start(argv, {.err = err_path_});
}

Background::~Background() {
    if (!reaped_) kill_and_reap(pid_);
    std::error_code ec;
    std::filesystem::remove(err_path_, ec);
}

int Background::wait(int timeout_ms) {
    // Once reaped, the stored code is returned and the process id is not asked about again.
    if (!reaped_) code_ = wait_for(pid_, timeout_ms, reaped_);
    return code_;
}

void Background::kill_hard() {
    plat::terminate_process(pid_);
    // Collects the killed process, so that the destructor finds it reaped.
    wait(10000);
}

std::string Background::err() const {
    return lines_of(read_host(err_path_));
}

}  // namespace pm::test

namespace pm::test {

Peer::Peer(const std::vector<std::string>& argv) {
    int to_child[2], from_child[2];
    make_pipe(to_child);
    make_pipe(from_child);
    plat::StdStreams streams{.in_fd = to_child[0], .out_fd = from_child[1], .err_fd = 2};
    // Not start(), which would throw at once: our copies of the child's ends must be closed first,
    // also on failure. While we held from_child[1] open, read would never report the end of the
    // output.
    uint32_t pid = plat::start_process(argv.at(0), argv, streams);
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (pid == 0) throw std::runtime_error("cannot start " + argv[0]);
    pid_ = pid;
    reader_ = std::thread([this] {
        char buf[512];
        for (;;) {
            // Reads without the lock, so that line() can take buffered text while this thread
            // blocks.
            auto n = ::read(out_, buf, sizeof buf);
            std::lock_guard g(lock_);
            if (n <= 0) {
                ended_ = true;
                more_.notify_all();
                return;
            }
            buffered_.append(buf, static_cast<size_t>(n));
            more_.notify_all();
        }
    });
}

Peer::~Peer() {
    // The end of its input lets a program that reads to the end finish by itself. It gets five
    // seconds before it is killed.
    close_input();
    if (!reaped_ && wait(5000) < 0) kill_hard();
    // The pipe's last writer is gone with the process: the reader ends.
    if (reader_.joinable()) reader_.join();
    // Closed only after the join, because the reader thread uses out_ until it returns.
    if (out_ >= 0) ::close(out_);
}

std::string Peer::line(int timeout_ms) {
    std::unique_lock g(lock_);
    size_t nl = std::string::npos;
    more_.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] {
        nl = buffered_.find('\n');
        return nl != std::string::npos || ended_;
    });
    // Timed out, or the output ended without a line feed; an unfinished line stays in the buffer.
    // With "ab\ncd" buffered, the first call returns "ab" and leaves "cd".
    if (nl == std::string::npos) return "";
    std::string l = buffered_.substr(0, nl);
    buffered_.erase(0, nl + 1);
    // A Windows program's standard output in text mode ends lines with CR LF.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
}

void Peer::send(const std::string& text) {
    std::string all = text + "\n";
    for (size_t at = 0; at < all.size();) {
        // A pipe may take only part of the text, so the loop goes on from what was written.
        auto n = ::write(in_, all.data() + at, static_cast<unsigned>(all.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("peer took no input");
        at += static_cast<size_t>(n);
    }
}

void Peer::close_input() {
    if (in_ >= 0) ::close(in_);
    // Makes a second call do nothing, such as the destructor's after a test closed the input.
    in_ = -1;
}

int Peer::wait(int timeout_ms) {
    if (!reaped_) code_ = wait_for(pid_, timeout_ms, reaped_);
    return code_;
}

void Peer::kill_hard() {
    plat::terminate_process(pid_);
    wait(10000);
}

}  // namespace pm::test

namespace pm::test {

std::string program(const std::string& built) {
    const char* installed = std::getenv("PELLOMAR_TEST_PROGRAMS");
    if (!installed || !*installed) return built;
    // Keeps only the file name of built: "/b/bin/x" with the folder "/usr/lib/pellomar" gives
    // "/usr/lib/pellomar/x".
    return (std::filesystem::path(installed) / std::filesystem::path(built).filename()).string();
}

}  // namespace pm::test
