#include "tests/support/world.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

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
}  // namespace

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
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(world.root, ec);
    });
    enter_world(world.session, world.profile, world.stick);
    return world;
}

}  // namespace pm::test
