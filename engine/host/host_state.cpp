/*
 * Keeps per-user state in the ".pellomar" folder of the profile: a host id, sealed keys and an
 * index folder for each repository, and small named files. Paths are built from host_state_folder
 * downwards, reads go through read_file_safe except for the host id, and writes go through
 * write_file_atomic. The host id is made on first use and from then on read from disk. Repository
 * paths are worked out from the 8-byte id alone, so the same id leads to the same folder on every
 * call.
 */
#include "engine/host/host_state.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/base/random.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "engine/host/safe_write.h"
#include "platform/drives.h"
#include "platform/fs.h"
#include "platform/mutex.h"
#include "platform/profile.h"
#include "platform/protect.h"
#include "platform/system_info.h"
#include "platform/unicode.h"

namespace pm {
namespace {

// Empty when the joined path cannot be made; native_path refuses an empty path with EINVAL, so
// opening it through sh_open fails.
std::u16string in_state(std::u16string_view name) {
    std::u16string out;
    if (join_path(out, host_state_folder(), name) != 0) return {};
    return out;
}

// Reads a whole small file; 1 read, 0 missing, -1 other failure (errno set).
int read_small(std::u16string_view path, std::string& out) {
    int r = read_file_safe(path, out);
    if (r == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

// A null digest removes the stored key, and a key that was not there counts as success. Otherwise
// exactly 16 bytes are read from digest, sealed and written.
int store_key(const uint8_t id[8], std::u16string_view file, const uint8_t* digest) {
    std::u16string path;
    join_path(path, repository_state_folder(id), file);
    if (!digest) {
        // The older copy first: a reader falls back to it when the key is gone.
        sh_unlink(path + u".bak");
        if (sh_unlink(path) != 0 && errno != ENOENT)
            return error("%S: %s", path, errno_text(errno));
        return 0;
    }
    std::string sealed;
    if (plat::protect_data(std::string_view(reinterpret_cast<const char*>(digest), 16), sealed) !=
        0)
        return error("%S: cannot protect key: %s", path, errno_text(errno));
    // The older copy is dropped only after the new key is in place, so a failed write leaves it
    // untouched.
    if (write_file_atomic(path, 0, sealed.data(), sealed.size()) < 0) return -1;
    sh_unlink(path + u".bak");  // keep no older digest beside it
    return 0;
}

// Three results: 1 with out filled, 0 when no key is stored, -1 after a report. Testing only for
// non-zero would take a failure for a key.
int load_key(const uint8_t id[8], std::u16string_view file, uint8_t out[16]) {
    std::u16string path;
    join_path(path, repository_state_folder(id), file);
    std::string content;
    int r = read_small(path, content);
    if (r == 0) return 0;
    if (r < 0) return error("%S: %s", path, errno_text(errno));
    if (content.size() == 16) {  // the plain form earlier versions stored
        std::memcpy(out, content.data(), 16);
        return 1;
    }
    std::string plain;
    // The opened content must be exactly 16 bytes, as the copy below takes that many without a
    // further check.
    if (plat::unprotect_data(content, plain) != 0 || plain.size() != 16)
        return error("%S: cannot read key", path);
    std::memcpy(out, plain.data(), 16);
    return 1;
}

}  // namespace

std::u16string host_state_folder() {
    auto profile = plat::profile_folder();
    std::optional<std::u16string> home;
    if (profile) home = plat::host_to_engine(*profile);
    // home is dereferenced right after, so this relies on fatal not returning. A missing profile
    // and one that cannot be converted end the same way.
    if (!home) fatal("failed to get env USERPROFILE");
    std::u16string out;
    if (join_path(out, *home, u".pellomar") != 0) fatal("failed to get env USERPROFILE");
    return out;
}

// Describes the account, processor, system version and profile drive as text. A part that cannot
// be read gets a placeholder or an empty value, so the function gives a text on any system.
std::string system_digest_text() {
    std::string text = "sysinf0:\n";
    auto account = plat::account_id();
    text += "SID: " + (account ? *account : std::string("Unknown")) + "\n";
    auto cpu = plat::cpu_id();
    text +=
        "CPU: " + (cpu ? cpu->vendor + strformat("%08X", cpu->signature) : std::string()) + "\n";
    if (auto v = plat::os_version())
        text += strformat("VersionInfo:\n  major: %d\n  minor: %d\n  plat : %d\n%s", v->major,
                          v->minor, v->platform, "");
    else
        text += "UnknownVersion";
    std::u16string folder = host_state_folder();
    std::u16string native = folder;
    // The native form starts with the drive letter, "C:\..." for "/C/...", which is what native[0]
    // picks up below.
    to_native_path(native);
    plat::VolumeInfo vol;
    char letter = static_cast<char>(native[0]);
    // The serial number is printed as a signed 32-bit value: 0xFFFFFFFE appears as -2 whatever the
    // width of long.
    if (plat::volume_info(letter, vol) == 0)
        text += strformat("Partition %c: sn=%ld\n", letter,
                          static_cast<long>(static_cast<int32_t>(vol.serial)));
    else
        text += strformat("Partition %c: unknown", letter);
    text += "done.\n";
    if (text.size() > 4095) text.resize(4095);
    return text;
}

// Only a missing file leads to a new id. If the file exists but cannot be opened or holds fewer
// than 16 bytes, the call fails and the file stays as it is.
int get_host_id(uint8_t out[16]) {
    static plat::Mutex lock;  // two threads must not both make an id
    plat::MutexLock g(lock);
    std::u16string path = in_state(u"id");
    plat::fs::Fd fd(sh_open(path, O_RDONLY, 0));
    if (!fd && errno == ENOENT) {
        std::string text = system_digest_text();
        // The first 16 bytes are the MD5 of the system text, the last 16 are random, and the id is
        // the MD5 of all 32. The random half gives two machines with the same text different ids.
        uint8_t material[32];
        md5(text.data(), text.size(), material);
        if (random_bytes(material + 16, 16) != 0) return -1;
        uint8_t id[16];
        md5(material, 32, id);
        // The safe write: a crash never leaves a short "id" behind.
        if (write_file_atomic(path, 0, id, 16) != 16) return error("failed to create host id file");
        // Read back from disk, so the first call returns what later calls will find.
        fd.reset(sh_open(path, O_RDONLY, 0));
    }
    if (!fd) return error("failed to open id file");
    ssize_t n = read_all(fd.get(), out, 16);
    fd.reset();
    // read_all gives a short count at the end of the file, so a truncated id is caught here too.
    if (n != 16) return error("read error");
    return 0;
}

// Reads the id as a little-endian number, with id[7] as the highest byte: bytes 01 02 03 04 05 06
// 07 08 name the folder "0807060504030201". Another byte order would no longer find folders
// already on disk.
std::u16string repository_state_folder(const uint8_t id[8]) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | id[i];
    return in_state(wstrformat(u"%016llX", static_cast<unsigned long long>(v)));
}

// The format turns the constant 0 into "00", so the index lies in a subfolder of that name.
std::u16string index_folder(const uint8_t id[8]) {
    return wstrformat(u"%S/%02d", repository_state_folder(id), 0);
}

std::u16string index_path(const uint8_t id[8]) {
    return wstrformat(u"%S/index", index_folder(id));
}

int store_wkey(const uint8_t id[8], const uint8_t* digest) {
    return store_key(id, u"wkey", digest);
}
int store_rkey(const uint8_t id[8], const uint8_t* digest) {
    return store_key(id, u"rkey", digest);
}
int load_wkey(const uint8_t id[8], uint8_t out[16]) {
    return load_key(id, u"wkey", out);
}
int load_rkey(const uint8_t id[8], uint8_t out[16]) {
    return load_key(id, u"rkey", out);
}

// A missing file is a success with out empty, so found is the only way to tell it from an empty
// file. It may be null, and it is set to false on failure as well.
int read_host_file(std::string_view name, std::string& out, bool* found) {
    int r = read_small(in_state(plat::widen(name)), out);
    if (found) *found = r == 1;
    if (r < 0) return error("%s: %s", name, errno_text(errno));
    if (r == 0) out.clear();
    return 0;
}

// Turns the byte count of write_file_atomic into 0; a negative result becomes -1.
int write_host_file(std::string_view name, const void* data, size_t n) {
    return write_file_atomic(in_state(plat::widen(name)), 0, data, n) < 0 ? -1 : 0;
}

}  // namespace pm
