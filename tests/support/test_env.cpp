#include "tests/support/test_env.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/unicode.h"
#include "tests/support/world.h"

namespace pm::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/pellomar-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::engine() const {
    return engine_path(path_);
}
std::u16string TempDir::engine(const std::string& child) const {
    return engine_path(path_ + "/" + child);
}

std::u16string engine_path(const std::string& host) {
    return u"/C" + plat::widen(host);
}

void isolate() {
    if (in_world()) return;
    static TempDir profile;
    enter_world("test-" + std::to_string(getpid()), profile.host(), "");
}

void write_host(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace pm::test

namespace pm::test {

namespace {
void use_profile(const std::string& dir) {
    setenv("HOME", dir.c_str(), 1);
    setenv("USERPROFILE", dir.c_str(), 1);
}
}  // namespace

DeviceEnv::DeviceEnv() {
    isolate();
    setenv("PELLOMAR_DRIVES", ("E=" + stick_.host()).c_str(), 1);
    as_this_host();
}

DeviceEnv::~DeviceEnv() {
    unsetenv("PELLOMAR_DRIVES");
}

void DeviceEnv::as_other_host() {
    current_ = other_.host();
    use_profile(current_);
}

void DeviceEnv::as_this_host() {
    current_ = home_.host();
    use_profile(current_);
}

}  // namespace pm::test
