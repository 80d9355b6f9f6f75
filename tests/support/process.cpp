#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "tests/support/test_env.h"

namespace pm::test {
namespace {

pid_t start(const std::vector<std::string>& argv, const plat::StdStreams& streams) {
    uint32_t pid = plat::start_process(argv.at(0), argv, streams);
    if (pid == 0) throw std::runtime_error("cannot start " + argv[0]);
    return static_cast<pid_t>(pid);
}

int wait_for(pid_t pid, int timeout_ms, bool& reaped) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            reaped = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string temp_file(const char* tag) {
    static int counter = 0;
    const char* base = getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/pellomar-run-" +
           std::to_string(getpid()) + "-" + std::to_string(++counter) + "." + tag;
}

}  // namespace

Run run(const std::vector<std::string>& argv, const std::string& input, int timeout_ms) {
    std::string in = temp_file("in"), out = temp_file("out"), err = temp_file("err");
    write_host(in, input);
    pid_t pid = start(argv, {in, out, err});
    bool reaped = false;
    Run r;
    r.exit_code = wait_for(pid, timeout_ms, reaped);
    if (!reaped) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    r.out = read_host(out);
    r.err = read_host(err);
    for (const std::string& f : {in, out, err}) unlink(f.c_str());
    return r;
}

Background::Background(const std::vector<std::string>& argv) : err_path_(temp_file("err")) {
    pid_ = start(argv, {.err = err_path_});
}

Background::~Background() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(err_path_.c_str());
}

int Background::wait(int timeout_ms) {
    if (!reaped_) code_ = wait_for(pid_, timeout_ms, reaped_);
    return code_;
}

void Background::kill_hard() {
    kill(pid_, SIGKILL);
    wait(10000);
}

std::string Background::err() const {
    return read_host(err_path_);
}

}  // namespace pm::test

#include <poll.h>

namespace pm::test {

Peer::Peer(const std::vector<std::string>& argv) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    plat::StdStreams streams{.in_fd = to_child[0], .out_fd = from_child[1], .err_fd = 2};
    uint32_t pid = plat::start_process(argv.at(0), argv, streams);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    if (pid == 0) throw std::runtime_error("cannot start " + argv[0]);
    pid_ = static_cast<pid_t>(pid);
}

Peer::~Peer() {
    close_input();
    if (!reaped_ && wait(5000) < 0) kill_hard();
    if (out_ >= 0) close(out_);
}

std::string Peer::line(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        size_t nl = buffered_.find('\n');
        if (nl != std::string::npos) {
            std::string l = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return l;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "";
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[512];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return "";
        buffered_.append(buf, static_cast<size_t>(n));
    }
}

void Peer::send(const std::string& text) {
    std::string all = text + "\n";
    for (size_t at = 0; at < all.size();) {
        ssize_t n = write(in_, all.data() + at, all.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("peer took no input");
        at += static_cast<size_t>(n);
    }
}

void Peer::close_input() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

int Peer::wait(int timeout_ms) {
    if (!reaped_) code_ = wait_for(pid_, timeout_ms, reaped_);
    return code_;
}

void Peer::kill_hard() {
    kill(pid_, SIGKILL);
    wait(10000);
}

}  // namespace pm::test

namespace pm::test {

std::string program(const std::string& built) {
    const char* installed = std::getenv("PELLOMAR_TEST_PROGRAMS");
    if (!installed || !*installed) return built;
    return (std::filesystem::path(installed) / std::filesystem::path(built).filename()).string();
}

std::vector<pid_t> engine_pids(const std::string& session) {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream cmd(e.path() / "cmdline");
        std::string argv0;
        std::getline(cmd, argv0, '\0');
        if (!argv0.ends_with("PellomarEngine")) continue;
        std::ifstream env(e.path() / "environ");
        for (std::string var; std::getline(env, var, '\0');)
            if (var == "PELLOMAR_SESSION=" + session) out.push_back(std::stoi(name));
    }
    return out;
}

}  // namespace pm::test
