/*
 * Opens, creates, measures and destroys a repository through one handle. Opening empties the
 * handle, points it at the repository folder, loads the byte-inverted JSON volume information,
 * measures the volume and then tries the keys. Creating writes that information first and finishes
 * by opening it like any other repository. A failed open or create empties the handle again, so an
 * empty folder marks a handle that is not open. Files and the volume are accessed without the
 * handle's lock; guarded results are stored under it afterwards.
 */
#include "engine/store/repository.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/base/error.h"
#include "engine/base/path.h"
#include "engine/base/random.h"
#include "engine/host/file_io.h"
#include "engine/host/host_state.h"
#include "engine/host/safe_write.h"
#include "engine/json/json.h"
#include "engine/json/json_get.h"
#include "engine/store/keys.h"
#include "engine/store/object.h"
#include "platform/fs.h"

namespace pm {
namespace {

// Generous for any real key list (65535 password changes need 2 MiB of key
// text); a device cannot make us read more.
constexpr size_t kMaxVolumeInfo = 8 << 20;
// At this limit the key list is 65536 * 32 + 16 = 2097168 bytes, or 4194336 hex digits, which
// still fits in kMaxVolumeInfo (8388608).
constexpr int32_t kMaxKeys = 65536;

void bind(repository& repo, std::u16string_view root) {
    repo.root.assign(root);
    if (join_path(repo.folder, root, kRepositoryFolder) != 0) repo.folder.clear();
}

void clear(repository& repo) {
    plat::MutexLock g(repo.lock);
    repo.root.clear();
    repo.folder.clear();
    repo.name.clear();
    repo.version = 0;
    std::memset(repo.id, 0, sizeof repo.id);
    std::memset(repo.user, 0, sizeof repo.user);
    std::memset(repo.seed, 0, sizeof repo.seed);
    repo.key_count = 0;
    repo.key_list.clear();
    repo.has_passwd = 0;
    // The vector's clear() only drops the length, so the plain keys are overwritten while they
    // still count as elements.
    std::fill(repo.data_keys.begin(), repo.data_keys.end(), 0);
    repo.data_keys.clear();
    repo.flags = 0;
    repo.free_space = repo.total_size = 0;
    repo.registry.clear();
    repo.remove_list.clear();
    repo.remove_list_changed = false;
    repo.remove_list_fid = FID{};
    repo.remove_pending = false;
    repo.index.clear();
    repo.index_added.clear();
    repo.index_loaded = false;
    repo.index_verified = false;
    repo.saved_index_known = false;
    repo.built_tree_known = false;
}

// Takes repo.lock through clear(), so call it without the lock. The text is printed after the
// handle is emptied and must not live in it.
int fail_open(repository& repo, const char* text) {
    close_repository(repo);
    return error("%s", text);
}

// Reads and checks the volume information into the handle.
int read_volume_info(repository& repo) {
    std::string raw;
    if (repo.read_file(kVolumeInfo, raw, kMaxVolumeInfo) != 0)
        return fail_open(repo, "volume info corrupted");
    // Each byte b is stored as 255 - b, which undoes itself: '{' is 123, is stored as 132 and
    // comes back as 255 - 132 = 123.
    for (char& c : raw) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    int err;
    json::Ref info = json::parse(raw, &err);
    if (json::kind_of(info.get()) != json::Kind::object)
        return fail_open(repo, "volume info corrupted");

    const json::Value* v = info.get();
    auto field_error = [&](const char* what) {
        error("%s", what);
        return fail_open(repo, "parsing error");
    };
    json::Ref name = json::object_get(v, "name");
    const std::u16string* wname = json::as_wstring(name.get());
    if (!wname) return field_error("name unknown");
    // The unguarded name, id and user go straight into the handle. The guarded fields wait in
    // locals and are stored together at the end, so a failure halfway sets none of them.
    repo.name = *wname;
    int32_t version, key_count, has_passwd = 0;
    uint8_t seed[16];
    if (json_get_int(v, "version", &version) != 0) return field_error("version unknown");
    if (json_get_bin(v, "id", repo.id, 8) != 0) return field_error("id unknown");
    if (json_get_bin(v, "user", repo.user, 16) != 0) return field_error("user unknown");
    if (json_get_bin(v, "seed", seed, 16) != 0) return field_error("seed unknown");
    // The range must hold before the count sizes a buffer: 2147483647 keys would ask for
    // 68719476720 bytes.
    if (json_get_int(v, "key_cnt", &key_count) != 0 || key_count < 1 || key_count > kMaxKeys)
        return field_error("key_cnt unknown");
    std::vector<uint8_t> key_list(static_cast<size_t>(key_count) * 32 + 16);
    if (json_get_bin(v, "key", key_list.data(), key_list.size()) != 0)
        return field_error("key unknown");
    // Searched by hand because json_get_int reports a missing member as an error, and this one may
    // be absent; the initial 0 then stands.
    for (const json::Member& m : json::members(v))
        if (m.key == "has_passwd") has_passwd = json::as_int(m.value.get());
    plat::MutexLock g(repo.lock);
    repo.version = version;
    std::memcpy(repo.seed, seed, 16);
    repo.key_count = key_count;
    repo.key_list = std::move(key_list);
    repo.has_passwd = has_passwd;
    return 0;
}

// Measures the volume; the sizes are kept only when that works.
void measure_space(repository& repo) {
    uint64_t avail = 0, total = 0;
    std::u16string native;
    // A failure keeps the earlier figures, or the zeros from clear(). The lock is taken only after
    // the volume has answered.
    if (native_path(repo.folder, native) != 0 || plat::fs::space(native, avail, total) != 0) return;
    plat::MutexLock g(repo.lock);
    repo.free_space = avail;
    repo.total_size = total;
}

}  // namespace

repository::~repository() {
    std::fill(data_keys.begin(), data_keys.end(), 0);
}

std::u16string repository::path_of(std::u16string_view rel) const {
    std::u16string out;
    if (join_path(out, folder, rel) != 0) return {};
    return out;
}

int repository::write_file(std::u16string_view rel, const void* data, size_t n, WriteMode how) {
    return write_file_atomic(path_of(rel), 0, data, n, how) < 0 ? -1 : 0;
}

int repository::sync() {
    std::u16string native;
    if (native_path(folder, native) != 0)
        return error("%S: cannot flush the device: %s", folder, errno_text(errno));
    auto t0 = std::chrono::steady_clock::now();
    int r = plat::fs::sync_volume(native);
    auto spent = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    if (r != 0) return error("%S: cannot flush the device: %s", folder, errno_text(errno));
    plat::MutexLock g(lock);
    ++sync_count;
    sync_usec += spent.count();
    return 0;
}

int repository::read_file(std::u16string_view rel, std::string& out, size_t max_size) {
    std::u16string path = path_of(rel);
    plat::fs::Fd fd(sh_open(path, O_RDONLY, 0));
    if (!fd) return error("%S: %s", path, errno_text(errno));
    FileStatus st;
    // Checked before resize(), so the size a device claims cannot decide how much is allocated. A
    // file of exactly max_size bytes passes.
    if (sh_stat(path, st) != 0 || st.size < 0 || static_cast<uint64_t>(st.size) > max_size) {
        fd.reset();
        return error("%S: %s", path, errno_text(EFBIG));
    }
    out.resize(static_cast<size_t>(st.size));
    ssize_t got = read_all(fd.get(), out.data(), out.size());
    // Closing the file may change errno, so it is kept for the message.
    int saved = errno;
    fd.reset();
    if (got < 0) return error("%S: %s", path, errno_text(saved));
    // A file that shrank after sh_stat would otherwise be passed on with zero bytes at its end.
    if (static_cast<size_t>(got) != out.size()) return error("read error");
    return 0;
}

int repository::stat_file(std::u16string_view rel, FileStatus& out) {
    return sh_stat(path_of(rel), out);
}

// Leaves the handle's own seed, count and list alone, so a caller can write new values first and
// adopt them once the file is written. The name, id and user must already be set.
int write_volume_info(repository& repo, const uint8_t seed[16], int32_t key_count,
                      const std::vector<uint8_t>& key_list, int32_t has_passwd) {
    json::Ref info = json::object();
    json::object_add(info.get(), "name", json::wstring(repo.name));
    // The current format version is written, not repo.version, so rewriting the file of an older
    // repository moves it to version 2.
    json::object_add(info.get(), "version", json::integer(kRepositoryVersion));
    json::object_add(info.get(), "id", json::bytes(repo.id, 8));
    json::object_add(info.get(), "user", json::bytes(repo.user, 16));
    json::object_add(info.get(), "seed", json::bytes(seed, 16));
    json::object_add(info.get(), "key_cnt", json::integer(key_count));
    json::object_add(info.get(), "key", json::bytes(key_list.data(), key_list.size()));
    json::object_add(info.get(), "has_passwd", json::integer(has_passwd));
    std::string text = json::write(info.get());
    if (text.empty()) return error("failed to convert to json");
    for (char& c : text) c = static_cast<char>(255 - static_cast<unsigned char>(c));
    if (repo.write_file(kVolumeInfo, text.data(), text.size()) != 0)
        return error("failed to write volume info file");
    return 0;
}

int open_repository(repository& repo, std::u16string_view root, int options,
                    const uint8_t* passwd) {
    clear(repo);
    bind(repo, root);
    if (repo.folder.empty()) return fail_open(repo, "failed to open volume info");
    FileStatus st;
    if (repo.stat_file(kVolumeInfo, st) != 0) {
        // Only a missing file leads to creation; another error, such as denied access, may hide an
        // existing repository. errno is still the one from stat_file, so no call may come in
        // between.
        if (errno == ENOENT && (options & kOpenCreate)) {
            std::u16string keep(root);
            return create_repository(repo, keep, passwd);
        }
        return fail_open(repo, "failed to open volume info");
    }
    if (options & kOpenCreate) return fail_open(repo, "already created");
    if (read_volume_info(repo) != 0) return -1;
    measure_space(repo);
    // A wrong password is no failure: the handle opens without access.
    decrypt_keys(repo, passwd, kFlagReadKey | kFlagWriteKey, false);
    bool has_write;
    {
        plat::MutexLock g(repo.lock);
        has_write = repo.flags & kFlagWriteKey;
    }
    uint8_t wkey[16];
    // 1 means this host has a stored write key. It is tried for writing alone, so without the
    // password a protected repository can be written to here but not read.
    if (!has_write && load_wkey(repo.id, wkey) == 1) decrypt_keys(repo, wkey, kFlagWriteKey, false);
    return 0;
}

int create_repository(repository& repo, std::u16string_view root, const uint8_t* passwd) {
    // Copied first because root may be a view of repo.root, which clear() empties; the final open
    // needs it too.
    std::u16string keep_root(root);
    clear(repo);
    bind(repo, keep_root);
    if (repo.folder.empty()) return fail_open(repo, "failed to write volume info file");
    FileStatus st;
    if (repo.stat_file(kVolumeInfo, st) == 0) return fail_open(repo, "already created");
    repo.name = u"Fill the Name here";
    static const uint8_t zeros[8] = {}, ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Draws again if all eight bytes are 0x00 or all are 0xFF, so neither value becomes an id.
    do {
        if (random_bytes(repo.id, 8) != 0) return fail_open(repo, "failed to create repository id");
    } while (std::memcmp(repo.id, zeros, 8) == 0 || std::memcmp(repo.id, ones, 8) == 0);
    if (get_host_id(repo.user) != 0) return fail_open(repo, "failed to get host id");
    std::vector<uint8_t> keys(32);
    uint8_t seed[16];
    if (random_bytes(seed, 16) != 0 || random_bytes(keys.data(), 32) != 0)
        return fail_open(repo, "failed to create keys");
    std::vector<uint8_t> key_list = encrypt_key_list(keys, seed, passwd);
    if (key_list.empty()) return fail_open(repo, "failed to encrypt keys");
    // Stored before the volume information is written, so a failure here leaves nothing on the
    // device that would open as a repository.
    if (passwd && store_wkey(repo.id, passwd) != 0)
        return fail_open(repo, "failed to store write key");
    if (write_volume_info(repo, seed, 1, key_list, passwd ? 1 : 0) != 0) {
        close_repository(repo);
        return -1;
    }
    // close_repository empties repo.folder, and the steps below still need the path.
    std::u16string folder = repo.folder;
    close_repository(repo);

    std::u16string objects;
    join_path(objects, folder, u"objects");
    sh_mkdirs(objects, 0700);
    std::u16string native;
    if (native_path(folder, native) != 0 || plat::fs::set_hidden(native) != 0)
        warning("%S: cannot mark the folder hidden: %s", folder, errno_text(errno));
    // Opening what was just written fills the handle by the same path, and with the same checks,
    // as a later open.
    return open_repository(repo, keep_root, 0, passwd);
}

void close_repository(repository& repo) {
    clear(repo);
}

int created_here(repository& repo) {
    uint8_t host[16];
    if (get_host_id(host) != 0) return -1;
    return std::memcmp(host, repo.user, 16) == 0 ? 0 : -1;
}

uint64_t refresh_free_space(repository& repo) {
    measure_space(repo);
    return volume_space(repo).free;
}

VolumeSpace volume_space(repository& repo) {
    plat::MutexLock g(repo.lock);
    // Both sizes are copied under one lock, so they come from the same measurement.
    return {repo.free_space, repo.total_size};
}

int32_t repository_version(repository& repo) {
    plat::MutexLock g(repo.lock);
    return repo.version;
}

int device_present(repository& repo) {
    FileStatus st;
    return repo.stat_file(kVolumeInfo, st) == 0 ? 0 : -1;
}

int destroy_repository(std::u16string_view root) {
    int result = 0;
    uint8_t id[8];
    bool have_id = false;
    {
        repository repo;
        // Opened only to learn the id, which leads to the host's state folder and is readable
        // without a password. If this fails, only the device's side is removed.
        if (open_repository(repo, root, 0, nullptr) == 0) {
            std::memcpy(id, repo.id, 8);
            have_id = true;
        }
        close_repository(repo);
    }
    std::u16string folder, info;
    if (join_path(folder, root, kRepositoryFolder) != 0 ||
        join_path(info, folder, kVolumeInfo) != 0)
        return error("%S: %s", root, errno_text(ENAMETOOLONG));
    // Deleted first: if removing the rest stops halfway, what is left no longer opens as a
    // repository.
    if (sh_unlink(info) != 0 && errno != ENOENT) result = error("%S: %s", info, errno_text(errno));
    if (have_id) {
        std::u16string state = repository_state_folder(id);
        FileStatus st;
        if (sh_stat(state, st) == 0 && sh_remove_tree(state) != 0) result = -1;
    }
    FileStatus st;
    if (sh_stat(folder, st) == 0 && sh_remove_tree(folder) != 0) result = -1;
    return result;
}

}  // namespace pm
