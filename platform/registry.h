// The registry of the desktop programs: keys holding typed values, kept in
// key files on Linux and in the system's registry on Windows.
//
// On Linux each root is a folder: HKEY_CURRENT_USER is "registry" in the
// user's config folder (owner-only), HKEY_LOCAL_MACHINE is
// /etc/pellomar/registry (written by the installation, readable by every
// user). PELLOMAR_REGISTRY, when set, holds every root as a sub-folder named
// after it (tests). A key is a folder below its root; its values live in the
// file ".values" in that folder, one value a line:
//
//   "SetupDir" REG_SZ "C:\\opt\\pellomar"
//   "Count" REG_DWORD dword:0000000a
//   "Blob" REG_BINARY hex:00ff10
//
// Writes replace that file as a whole (a temporary file, flushed and renamed
// over it, then the folder flushed), under a lock on the key's folder, so
// concurrent writers never lose each other's values and a crash leaves the
// old or the new file. Key and value names match without regard to ASCII
// case, as on Windows. Volatile keys are not kept apart: they simply persist.
//
// On Windows the roots are the system's. PELLOMAR_REGISTRY, when set, moves
// every root to the key
// HKEY_CURRENT_USER\Software\PellomarTest\<PELLOMAR_REGISTRY>\<root name>,
// "\" and "/" in the variable's value separating keys (empty names left out),
// every key below made volatile: a test's keys never touch the user's and are
// gone when the login session ends.
//
// On both systems a key name may not be empty, start with "." or hold "/".
// Every call returns 0 or an errno value and never prints. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat::registry {

constexpr uint32_t classes_root = 0x80000000;
constexpr uint32_t current_user = 0x80000001;
constexpr uint32_t local_machine = 0x80000002;
constexpr uint32_t users = 0x80000003;
constexpr uint32_t dyn_data = 0x80000006;

constexpr uint32_t reg_none = 0;
constexpr uint32_t reg_sz = 1;
constexpr uint32_t reg_expand_sz = 2;
constexpr uint32_t reg_binary = 3;
constexpr uint32_t reg_dword = 4;
constexpr uint32_t reg_multi_sz = 7;
constexpr uint32_t reg_qword = 11;

class Key {
  public:
    virtual ~Key() = default;
    // The value's type and bytes; ENOENT when the key has no such value,
    // EBADMSG when its key file cannot be read as one.
    virtual int read(std::u16string_view name, uint32_t& type, std::string& data) = 0;
    // Adds or replaces one value.
    virtual int write(std::u16string_view name, uint32_t type, std::string_view data) = 0;
};

// Opens a key below a root ("Software\Pellomar\Divavizozi"; empty: the root
// itself). With create, missing keys on the way are made. err receives the
// errno value when null is returned: ENOENT for a missing key, EINVAL for a
// name the registry cannot hold or a root without a folder.
std::unique_ptr<Key> open_key(uint32_t root, std::u16string_view sub_key, bool create, int& err);

// The text of a REG_SZ value's data: UTF-16 little-endian units up to the
// first zero (or the end).
std::u16string sz_text(std::string_view data);

}  // namespace plat::registry
