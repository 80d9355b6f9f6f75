// A repository on a backup device: the folder "Pellomar.Backup" at a drive's
// root, its volume information and the handle through which everything else
// reaches it.
//
// Threads: a handle is opened and closed by one thread (the device watch)
// while others use it. Its mutable parts are guarded by `lock` (flags, data
// keys and what a password change rewrites, the volume's sizes, the object
// registry and objects' flags); `parse_lock` serialises the object parsers.
// Lock order: parse_lock may take lock inside it, never the reverse, and
// neither is held during disk I/O.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/fid.h"
#include "engine/base/leakcheck.h"
#include "engine/host/file_access.h"
#include "engine/host/safe_write.h"
#include "engine/store/index_entry.h"
#include "engine/store/object.h"
#include "platform/mutex.h"

namespace pm {

inline constexpr char16_t kRepositoryFolder[] = u"Pellomar.Backup";
inline constexpr char16_t kVolumeInfo[] = u"volminf.tovu";
inline constexpr uint32_t kFlagReadKey = 0x01;
inline constexpr uint32_t kFlagWriteKey = 0x02;
inline constexpr uint32_t kFlagDestroy = 0x80;
inline constexpr int kOpenCreate = 0x100;
inline constexpr int32_t kRepositoryVersion = 2;

struct repository {
    repository() = default;
    repository(const repository&) = delete;
    repository& operator=(const repository&) = delete;
    ~repository();

    std::u16string root;    // as the opener gave it
    std::u16string folder;  // the repository folder, engine form

    plat::Mutex lock;
    plat::Mutex parse_lock ACQUIRED_BEFORE(lock);

    // The volume information. Name, id and user are fixed once opened; a
    // password change rewrites the rest: version (it says the block length
    // and the key list's cipher) and the keys' fields.
    std::u16string name;
    int32_t version GUARDED_BY(lock) = 0;
    uint8_t id[8] = {};
    uint8_t user[16] = {};
    uint8_t seed[16] GUARDED_BY(lock) = {};
    int32_t key_count GUARDED_BY(lock) = 0;
    std::vector<uint8_t> key_list GUARDED_BY(lock);  // as stored (encrypted)
    int32_t has_passwd GUARDED_BY(lock) = 0;

    // key_count * 32 plain bytes once decrypted.
    std::vector<uint8_t> data_keys GUARDED_BY(lock);
    uint32_t flags GUARDED_BY(lock) = 0;
    // The volume's sizes as last measured.
    uint64_t free_space GUARDED_BY(lock) = 0;
    uint64_t total_size GUARDED_BY(lock) = 0;

    // The object registry, ordered by FID: one object per FID for the life
    // of the handle. A tree keeps insertions logarithmic in repositories of
    // millions of objects.
    std::map<FID, std::unique_ptr<object>> registry GUARDED_BY(lock);

    // The commit remove list.
    struct RemoveEntry {
        FID fid;
        uint32_t time;
    };
    std::vector<RemoveEntry> remove_list GUARDED_BY(lock);
    bool remove_list_changed GUARDED_BY(lock) = false;
    FID remove_list_fid GUARDED_BY(lock);  // the stored list's object, zero while none
    bool remove_pending GUARDED_BY(lock) =
        false;  // a version was removed since the last good check

    // The device's index, in index order.
    std::vector<index_entry> index GUARDED_BY(lock);
    // New entries found by a scan in progress, merged into the index in one
    // go when the scan of a path ends (no insertion into the middle of a
    // large index per new file).
    std::vector<index_entry> index_added GUARDED_BY(lock);
    bool index_loaded GUARDED_BY(lock) = false;
    // Whether the index was checked against the device since it was opened.
    bool index_verified GUARDED_BY(lock) = false;
    // What the index file on the host holds (MD5 of its bytes), so that a
    // run that changed nothing does not write and flush it again.
    std::array<uint8_t, 16> saved_index_md5 GUARDED_BY(lock){};
    bool saved_index_known GUARDED_BY(lock) = false;
    // The root tree last built, and an MD5 of what it was built from: an
    // unchanged index gives the same trees without hashing each again.
    FID built_tree GUARDED_BY(lock);
    std::array<uint8_t, 16> built_tree_inputs GUARDED_BY(lock){};
    bool built_tree_known GUARDED_BY(lock) = false;
    // How many files the last backup pass left out (kept in the host state);
    // -1 until read.
    int64_t skipped_count GUARDED_BY(lock) = -1;
    // An MD5 of the list the host state holds, once known, so that a pass
    // with the same list neither reads nor writes the file.
    std::array<uint8_t, 16> skipped_md5 GUARDED_BY(lock){};
    bool skipped_md5_known GUARDED_BY(lock) = false;
    // Device flushes since the device was opened, for the figures a run logs.
    int sync_count GUARDED_BY(lock) = 0;
    int64_t sync_usec GUARDED_BY(lock) = 0;

    // File operations inside the repository folder (relative paths).
    std::u16string path_of(std::u16string_view rel) const;
    int write_file(std::u16string_view rel, const void* data, size_t n, WriteMode how = {});
    // Makes everything written to the device so far durable. 0 or -1.
    int sync();
    // The whole file, at most max_size bytes ("%S: %s" or "read error").
    int read_file(std::u16string_view rel, std::string& out, size_t max_size);
    int stat_file(std::u16string_view rel, FileStatus& out);
};

// An object's kObj* flags.
uint32_t& object_flags(repository& repo, object& obj) REQUIRES(repo.lock);
inline uint32_t& object_flags(repository&, object& obj) {
    return obj.flags_;
}

int open_repository(repository& repo, std::u16string_view root, int options, const uint8_t* passwd);
int create_repository(repository& repo, std::u16string_view root, const uint8_t* passwd);
void close_repository(repository& repo);
// 0 when created by this host and user, else -1.
int created_here(repository& repo);
// Measures the volume again; the free bytes. Takes the lock.
uint64_t refresh_free_space(repository& repo);
// The sizes last measured, and the version, read under the lock.
struct VolumeSpace {
    uint64_t free = 0;
    uint64_t total = 0;
};
VolumeSpace volume_space(repository& repo);
int32_t repository_version(repository& repo);
// 0 while the volume information is there, -1 once the device is gone.
int device_present(repository& repo);
// Deletes the repository and this host's state for it; goes on after errors.
int destroy_repository(std::u16string_view root);

// Writes the volume information of the handle's current fields (with the
// given seed, key count and encrypted key list). 0 or -1 (reported).
int write_volume_info(repository& repo, const uint8_t seed[16], int32_t key_count,
                      const std::vector<uint8_t>& key_list, int32_t has_passwd);

}  // namespace pm
