/*
 * Gives tests temporary folders, turns host paths into the engine's form, and reads and writes
 * host files. DeviceEnv builds on these: it enters the test world through isolate, then names its
 * stick folder as drive E: and one of two profile folders as the home, all through environment
 * variables. Those belong to the whole process, so two DeviceEnv objects alive at once would
 * overwrite each other's settings.
 */
#include "tests/support/test_env.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/process.h"
#include "platform/unicode.h"
#include "tests/support/environment.h"
#include "tests/support/world.h"

namespace pm::test {

TempDir::TempDir() : path_(make_temp_folder("test")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    // With an error code, a folder that cannot be removed does not throw out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::engine() const {
    return engine_path(path_);
}
std::u16string TempDir::engine(const std::string& child) const {
    return engine_path(path_ + "/" + child);
}

std::u16string engine_path(const std::string& host) {
    // A Windows path "C:\x\y" is "/C/x/y"; a Linux one lies under C:, the
    // whole tree.
    if (host.size() >= 2 && host[1] == ':') {
        std::u16string out = u"/" + plat::widen(host.substr(0, 1)) + plat::widen(host.substr(2));
        for (auto& c : out)
            if (c == u'\\') c = u'/';
        return out;
    }
    return u"/C" + plat::widen(host);
}

void isolate() {
    if (in_world()) return;
    // Static, so the profile folder lasts until the process exits and not just until this call
    // returns.
    static TempDir profile;
    enter_world("test-" + std::to_string(plat::current_pid()), profile.host(), "");
}

void set_host_mtime(const std::string& path, int64_t seconds) {
    using namespace std::chrono;
    // The file clock may count from another epoch than 1970, hence the conversion from system
    // time.
    std::filesystem::last_write_time(
        path, file_clock::from_sys(sys_seconds{std::chrono::seconds{seconds}}));
}

std::filesystem::path host_path(const std::string& path) {
#ifdef _WIN32
    // A narrow path there is read in the ANSI code page, not as UTF-8; a
    // long one needs the "\\?\" form, which takes only "\\".
    std::u8string p(reinterpret_cast<const char8_t*>(path.data()), path.size());
    // 200 bytes stays below the classic Windows limit of 260 characters. Only paths with a drive
    // letter get the prefix; "C:/a/b", if it were that long, would become "\\?\C:\a\b".
    if (p.size() > 200 && p.size() > 2 && p[1] == u8':') {
        for (auto& c : p)
            if (c == u8'/') c = u8'\\';
        p = u8"\\\\?\\" + p;
    }
    return std::filesystem::path(p);
#else
    return std::filesystem::path(path);
#endif
}

void write_host(const std::string& path, const std::string& bytes) {
    std::ofstream out(host_path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Also catches a failed open, since writing to an unopened stream leaves it failed.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives "", the same as an empty one, and does not throw.
std::string read_host(const std::string& path) {
    std::ifstream in(host_path(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace pm::test

namespace pm::test {

namespace {
void use_profile(const std::string& dir) {
    // Linux programs look for the home folder in HOME, Windows ones in USERPROFILE.
    set_env("HOME", dir);
    set_env("USERPROFILE", dir);
}
}  // namespace

DeviceEnv::DeviceEnv() {
    isolate();
    set_env("PELLOMAR_DRIVES", "E=" + stick_.host());
    as_this_host();
}

DeviceEnv::~DeviceEnv() {
    unset_env("PELLOMAR_DRIVES");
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
