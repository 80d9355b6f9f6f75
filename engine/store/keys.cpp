/*
 * Turns a password digest into the key that opens a repository's list of data keys, and changes
 * the password by wrapping that list anew. Encryption and decryption of the list share the same
 * derivation, IV and check value, so these must change together. decrypt_keys puts the opened keys
 * and the granted flags into the handle; the unlock functions and change_password all go through
 * it. Handle state is copied out or replaced under the repository lock, with the cryptography in
 * between.
 */
#include "engine/store/keys.h"

#include <cstring>

#include "engine/base/digest.h"
#include "engine/base/error.h"
#include "engine/base/random.h"
#include "engine/host/file_io.h"
#include "engine/host/host_state.h"
#include "engine/store/crypto.h"
#include "engine/store/repository.h"

namespace pm {
namespace {

// K = MD5(D || tag), D = MD5(seed || P).
void derive_kek(const uint8_t seed[16], const uint8_t* passwd, uint8_t kek[16]) {
    // A null digest means no password: the default one takes its place, and the rest of the path
    // is the same.
    uint8_t p[16];
    if (passwd)
        std::memcpy(p, passwd, 16);
    else
        default_password(p);
    uint8_t d[16];
    md5_2(seed, 16, p, 16, d);
    md5_2(d, 16, kKeyFileTag, 16, kek);
}

// The IV is MD5 of the key count, low byte first, and the seed: three keys give 03 00 00 00.
// Decryption takes the count from the list's length, so both sides must agree on the layout.
void key_list_iv(int32_t key_count, const uint8_t seed[16], uint8_t iv[16]) {
    uint8_t count[4];
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<uint8_t>(static_cast<uint32_t>(key_count) >> (8 * i));
    md5_2(count, 4, seed, 16, iv);
}

// Decryption with a wrong key still yields bytes; this digest over the plain keys is what tells
// them from the right ones.
void key_check(const uint8_t* keys, size_t n, uint8_t out[16]) {
    md5_2(keys, n, kKeyFileTag, 16, out);
}

}  // namespace

void default_password(uint8_t out[16]) {
    md5(kKeyFileTag, 16, out);
}

std::vector<uint8_t> encrypt_key_list(const std::vector<uint8_t>& data_keys, const uint8_t seed[16],
                                      const uint8_t* passwd) {
    // The layout is 32 bytes per key, then the 16-byte check: two keys make 80 bytes, a whole
    // number of AES blocks, so no padding is needed. An empty result means encryption failed.
    std::vector<uint8_t> list(data_keys);
    list.resize(data_keys.size() + 16);
    key_check(data_keys.data(), data_keys.size(), list.data() + data_keys.size());
    uint8_t kek[16], iv[16];
    derive_kek(seed, passwd, kek);
    key_list_iv(static_cast<int32_t>(data_keys.size() / 32), seed, iv);
    if (aes_cbc(true, kek, 16, iv, list.data(), list.size()) != 0) list.clear();
    return list;
}

int decrypt_key_list(int32_t version, const uint8_t seed[16], const uint8_t* passwd,
                     const std::vector<uint8_t>& key_list, std::vector<uint8_t>& data_keys) {
    // The shortest list is one key and its check, 48 bytes. A length of 64 is refused because 48
    // is no multiple of 32; 80 passes as two keys.
    if (key_list.size() < 48 || (key_list.size() - 16) % 32 != 0) return -1;
    // Decryption works in place on a copy, and data_keys is assigned only after the check matches,
    // so a failure leaves the caller's keys as they were.
    std::vector<uint8_t> plain(key_list);
    uint8_t kek[16];
    derive_kek(seed, passwd, kek);
    int r;
    if (version >= 2) {
        uint8_t iv[16];
        key_list_iv(static_cast<int32_t>((key_list.size() - 16) / 32), seed, iv);
        r = aes_cbc(false, kek, 16, iv, plain.data(), plain.size());
    } else {
        r = rc4(kek, 16, 0, plain.data(), plain.size());
    }
    if (r != 0) return -1;
    size_t n = plain.size() - 16;
    uint8_t check[16];
    key_check(plain.data(), n, check);
    if (std::memcmp(check, plain.data() + n, 16) != 0) return -1;
    plain.resize(n);
    data_keys = std::move(plain);
    return 0;
}

int decrypt_keys(repository& repo, const uint8_t* passwd, uint32_t flags, bool force) {
    // A copy of what a password change rewrites: the decryption runs unlocked.
    int32_t version;
    uint8_t seed[16];
    std::vector<uint8_t> key_list;
    {
        plat::MutexLock g(repo.lock);
        // Without force, having any of the asked flags is enough and the password is not tried.
        // change_password forces the decryption, so the old password is tested even on an unlocked
        // handle.
        if (!force && (repo.flags & flags)) return 0;
        version = repo.version;
        std::memcpy(seed, repo.seed, 16);
        key_list = repo.key_list;
    }
    std::vector<uint8_t> keys;
    if (decrypt_key_list(version, seed, passwd, key_list, keys) != 0)
        return error("key(%02x) error", flags);
    plat::MutexLock g(repo.lock);
    // Keys and flags change under one lock, so a thread that sees the flag also finds the keys.
    repo.data_keys = std::move(keys);
    repo.flags |= flags;
    return 0;
}

int unlock_query(repository& repo) {
    {
        plat::MutexLock g(repo.lock);
        if (repo.flags & kFlagReadKey) return 1;
    }
    uint8_t digest[16];
    int r = load_rkey(repo.id, digest);
    if (r <= 0) return r;
    // A stored digest that no longer opens the list counts as having no key (0), not as a read
    // error.
    return decrypt_keys(repo, digest, kFlagReadKey, false) == 0 ? 1 : 0;
}

int unlock_read(repository& repo, const uint8_t* passwd, bool remember) {
    {
        plat::MutexLock g(repo.lock);
        if (repo.flags & kFlagReadKey) return 0;
    }
    int r = decrypt_keys(repo, passwd, kFlagReadKey, false);
    if (remember) store_rkey(repo.id, passwd);
    return r;
}

int change_password(repository& repo, const uint8_t* old_passwd, const uint8_t* new_passwd) {
    if (decrypt_keys(repo, old_passwd, kFlagReadKey | kFlagWriteKey, true) != 0) return -1;
    std::vector<uint8_t> keys;
    {
        plat::MutexLock g(repo.lock);
        if (!(repo.flags & (kFlagReadKey | kFlagWriteKey)) || repo.data_keys.empty())
            return error("please decrypt first");
        keys = repo.data_keys;
    }
    // The new key goes at the end because object headers name their key by index. Two keys grow
    // from 64 to 96 bytes; the new one has index 2, which store_object then uses as key_count - 1.
    keys.resize(keys.size() + 32);
    uint8_t seed[16];
    if (random_bytes(keys.data() + keys.size() - 32, 32) != 0 || random_bytes(seed, 16) != 0)
        return -1;
    std::vector<uint8_t> list = encrypt_key_list(keys, seed, new_passwd);
    if (list.empty()) return error("failed to encrypt keys");
    int32_t count = static_cast<int32_t>(keys.size() / 32);
    int32_t has_passwd = new_passwd ? 1 : 0;
    // The device is written before the handle changes, so after a failed write the handle keeps
    // its former keys, seed and list.
    if (write_volume_info(repo, seed, count, list, has_passwd) != 0)
        return error("failed to overwrite volume info file");
    {
        plat::MutexLock g(repo.lock);
        repo.key_count = count;
        repo.data_keys = std::move(keys);
        repo.key_list = std::move(list);
        std::memcpy(repo.seed, seed, 16);
        repo.has_passwd = has_passwd;
        // decrypt_key_list picks the cipher by version, and the new list is in the AES form
        // whatever the version was before.
        repo.version = kRepositoryVersion;
        repo.flags = (repo.flags & ~(kFlagReadKey | kFlagWriteKey)) | kFlagReadKey | kFlagWriteKey;
    }
    store_wkey(repo.id, new_passwd);
    return 0;
}

}  // namespace pm
