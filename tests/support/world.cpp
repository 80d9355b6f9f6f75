#include "tests/support/world.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pm::test {
namespace {
bool g_entered = false;

// The world's machine registry: the update service is an address where
// nothing listens, so an engine under test never goes out to the maker's
// service. Tests of the updater point it at their own.
void private_registry(const std::string& profile) {
    std::string folder = profile + "/registry/HKEY_LOCAL_MACHINE/Software/Pellomar/Divavizozi";
    std::filesystem::create_directories(folder);
    if (!std::filesystem::exists(folder + "/.values"))
        std::ofstream(folder + "/.values")
            << "\"UpdateService\" REG_SZ \"http://127.0.0.1:9/Online/\"\n";
    setenv("PELLOMAR_REGISTRY", (profile + "/registry").c_str(), 1);
}
// Our programs (the engine, the client, the wizard, the CLI) that run in
// the session or in a session of its own below it ("tag-pid-3"), found by
// their environment. Not the rest: a private session bus started in the
// world must outlive a case, the process's GDBus ends it with the bus.
std::vector<pid_t> processes_of(const std::string& session) {
    std::vector<pid_t> out;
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
        if (program != "PellomarEngine" && program != "Pellomar" && program != "Mountwise" &&
            program != "pellomar-cli")
            continue;
        std::ifstream env(e.path() / "environ");
        for (std::string var; std::getline(env, var, '\0');)
            if (var == "PELLOMAR_SESSION=" + session ||
                var.starts_with("PELLOMAR_SESSION=" + session + "-")) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}
}  // namespace

// The folder of the session's named objects (platform/linux/named_object.cpp
// places it; a world's session name needs no escaping there).
static std::string objects_folder(const std::string& session) {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    std::string root =
        (base && *base) ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    return root + "/pellomar-" + std::to_string(getuid()) + "-" + session;
}

void end_session(const std::string& session) {
    std::vector<pid_t> pids = processes_of(session);
    for (pid_t pid : pids) ::kill(pid, SIGTERM);
    auto gone = [](pid_t pid) {
        // Our own child (an engine the test started) is reaped; any other
        // is gone once it no longer answers.
        return ::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0;
    };
    for (pid_t pid : pids) {
        for (int i = 0; i < 500 && !gone(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!gone(pid)) {
            ::kill(pid, SIGKILL);
            for (int i = 0; i < 500 && !gone(pid); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

bool in_world() {
    return g_entered;
}

void enter_world(const std::string& session, const std::string& profile, const std::string& stick) {
    setenv("PELLOMAR_SESSION", session.c_str(), 1);
    setenv("HOME", profile.c_str(), 1);
    setenv("USERPROFILE", profile.c_str(), 1);
    setenv("PELLOMAR_NO_NOTIFY", "1", 1);
    private_registry(profile);
    if (stick.empty())
        unsetenv("PELLOMAR_DRIVES");
    else
        setenv("PELLOMAR_DRIVES", ("E=" + stick).c_str(), 1);
    g_entered = true;
}

void remove_world_folder(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

const World& make_world(const std::string& tag, bool with_stick) {
    namespace fs = std::filesystem;
    static World world;
    if (!world.root.empty()) throw std::logic_error("one world per process");
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pellomar-" + tag + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make " + tmpl);
    world.root = tmpl;
    world.profile = world.root + "/home";
    fs::create_directories(world.profile);
    if (with_stick) {
        world.stick = world.root + "/stick";
        fs::create_directories(world.stick);
    }
    world.session = tag + "-" + std::to_string(getpid());
    // An engine the tests started would go on writing its state into the
    // world after the folder is gone, and make it again: it ends first.
    // The session's named objects go with the world.
    std::atexit([] {
        end_session(world.session);
        remove_world_folder(world.root);
        std::error_code ec;
        fs::remove_all(objects_folder(world.session), ec);
    });
    enter_world(world.session, world.profile, world.stick);
    return world;
}

}  // namespace pm::test
