#include "client/engine_program.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "engine/base/error.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/unicode.h"

namespace pm::client {
namespace {

const std::string kEngineName = std::string("PellomarEngine") + plat::kProgramSuffix;

// The installation's folder, as the registry names it; nothing without one
// (no installation is no failure: the engine lies beside us then).
std::optional<std::u16string> setup_dir() {
    int err = 0;
    auto key = plat::registry::open_key(plat::registry::local_machine,
                                        u"Software\\Pellomar\\Divavizozi", false, err);
    uint32_t type = 0;
    std::string data;
    if (!key || key->read(u"SetupDir", type, data) != 0 || type != plat::registry::reg_sz)
        return std::nullopt;
    std::u16string dir = plat::registry::sz_text(data);
    if (dir.empty()) return std::nullopt;
    return dir;
}

// The engine's file in a host folder. Put together as text: a host path is
// UTF-8, which std::filesystem would read in the ANSI code page on Windows.
constexpr bool kBackslashSeparates = std::filesystem::path::preferred_separator == L'\\';
constexpr const char* kSeparators = kBackslashSeparates ? "/\\" : "/";

std::string engine_in(std::string folder) {
    if (folder.empty() || !std::strchr(kSeparators, folder.back()))
        folder += kBackslashSeparates ? '\\' : '/';
    return folder + kEngineName;
}

}  // namespace

std::optional<std::string> engine_program() {
    if (const char* e = std::getenv(kEngineVariable); e && *e) return std::string(e);
    if (auto dir = setup_dir()) {
        std::optional<std::string> host;
        if ((*dir)[0] == u'/')
            host = plat::narrow(*dir);
        else
            host = plat::native_to_host(*dir);
        if (host) return engine_in(*host);
        pm::error("SetupDir names no place: %S", *dir);
    }
    auto self = plat::own_program_path();
    if (!self) return error_null("cannot find PellomarEngine"), std::nullopt;
    return engine_in(self->substr(0, self->find_last_of(kSeparators)));
}

}  // namespace pm::client
