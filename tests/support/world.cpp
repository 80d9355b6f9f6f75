#include "tests/support/world.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/environment.h"
#include "tests/support/session_processes.h"

namespace pm::test {
namespace {
bool g_entered = false;

// The world's machine registry: the update service is an address where
// nothing listens, so an engine under test never goes out to the maker's
// service. Tests of the updater point it at their own.
void private_registry(const std::string& profile) {
    set_env("PELLOMAR_REGISTRY", profile + "/registry");
    int err = 0;
    auto key = plat::registry::open_key(plat::registry::local_machine,
                                        u"Software\\Pellomar\\Divavizozi", true, err);
    uint32_t type = 0;
    std::string data;
    if (!key) throw std::runtime_error("no private registry");
    if (key->read(u"UpdateService", type, data) == 0) return;  // a test's own service
    std::u16string url = u"http://127.0.0.1:9/Online/";
    url.push_back(u'\0');
    key->write(u"UpdateService", plat::registry::reg_sz,
               std::string_view(reinterpret_cast<const char*>(url.data()), url.size() * 2));
}
}  // namespace

std::string make_temp_folder(const std::string& tag) {
    namespace fs = std::filesystem;
    const char* base = std::getenv("TMPDIR");
    fs::path under = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = under / ("pellomar-" + tag + "-" + std::to_string(rd() % 1000000));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            fs::permissions(p, fs::perms::owner_all, ec);
            return p.string();
        }
        if (ec) throw std::runtime_error("cannot make a folder in " + under.string());
    }
    throw std::runtime_error("cannot make a folder in " + under.string());
}

bool in_world() {
    return g_entered;
}

void enter_world(const std::string& session, const std::string& profile, const std::string& stick) {
    set_env("PELLOMAR_SESSION", session);
    set_env("HOME", profile);
    set_env("USERPROFILE", profile);
    set_env("PELLOMAR_NO_NOTIFY", "1");
    private_registry(profile);
    if (stick.empty())
        unset_env("PELLOMAR_DRIVES");
    else
        set_env("PELLOMAR_DRIVES", "E=" + stick);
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
    world.root = make_temp_folder(tag);
    world.profile = world.root + "/home";
    fs::create_directories(world.profile);
    if (with_stick) {
        world.stick = world.root + "/stick";
        fs::create_directories(world.stick);
    }
    world.session = tag + "-" + std::to_string(plat::current_pid());
    hold_started_programs();
    // An engine the tests started would go on writing its state into the
    // world after the folder is gone, and make it again: it ends first.
    // The session's named objects go with the world.
    std::atexit([] {
        end_session(world.session);
        remove_world_folder(world.root);
        remove_session_leftovers(world.session);
    });
    enter_world(world.session, world.profile, world.stick);
    return world;
}

}  // namespace pm::test
