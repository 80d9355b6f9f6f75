#include "tests/support/world.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace pm::test {
namespace {
bool g_entered = false;
}  // namespace

bool in_world() { return g_entered; }

void enter_world(const std::string& session, const std::string& profile, const std::string& stick) {
    setenv("PELLOMAR_SESSION", session.c_str(), 1);
    setenv("HOME", profile.c_str(), 1);
    setenv("USERPROFILE", profile.c_str(), 1);
    setenv("PELLOMAR_NO_NOTIFY", "1", 1);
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
