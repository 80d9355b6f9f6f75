/*
 * Seals small pieces of data with AES-256-GCM so that the same user on the same machine can open
 * them again. The key is not stored: derive_key hashes a label, the user's secret file and the
 * machine id on each call. protect_data writes magic, nonce, ciphertext and tag in that order, and
 * unprotect_data takes them apart by the same sizes. Losing the secret file or changing the
 * machine id makes earlier blobs unreadable.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/fd.h"
#include "platform/mutex.h"
#include "platform/profile.h"

namespace plat {
namespace {

// Also passed to GCM as associated data, so the tag covers it too.
constexpr char kMagic[4] = {'P', 'M', 'D', 'P'};  // sealed-blob format 1
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

// The user's secret: 32 random bytes made once, readable by the user only.
int user_secret(std::string& out) {
    static Mutex lock;  // one thread makes the secret; the others read it
    MutexLock g(lock);
    std::string dir = config_folder().value_or(std::string());
    if (dir.empty()) {
        errno = ENOENT;
        return -1;
    }
    std::string path = dir + "/secret";
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A new secret is made just when none exists. Other errors must not lead to one, as blobs
    // sealed under the old secret would be lost.
    if (!fd && errno == ENOENT) {
        // The results of both mkdir calls are ignored: the folders may exist already, and a real
        // failure shows when the temporary file is opened.
        std::string parent = dir.substr(0, dir.rfind('/'));
        ::mkdir(parent.c_str(), 0700);
        ::mkdir(dir.c_str(), 0700);
        unsigned char key[32];
        if (RAND_bytes(key, sizeof key) != 1) return -1;
        // The bytes are written and synced under a temporary name first, so the final name does
        // not show a half-written secret.
        std::string tmp = path + "." + std::to_string(getpid());
        Fd w(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!w) return -1;
        bool ok = ::write(w.get(), key, sizeof key) == static_cast<ssize_t>(sizeof key) &&
                  ::fsync(w.get()) == 0;
        w.reset();
        // link() never replaces: a secret made meanwhile by another process wins.
        if (!ok || (::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)) {
            ::unlink(tmp.c_str());
            return -1;
        }
        ::unlink(tmp.c_str());
        // Read back what the name holds now, which may be the other process's secret instead of
        // ours.
        fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!fd) return -1;
    struct stat st;
    char buf[32];
    // The checks use the open descriptor, so they concern the very file that is read. Any group or
    // other bit refuses it: 0640 & 077 is 040.
    bool ok = fstat(fd.get(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0 &&
              ::read(fd.get(), buf, sizeof buf) == static_cast<ssize_t>(sizeof buf);
    fd.reset();
    if (!ok) {
        errno = EACCES;
        return -1;
    }
    out.assign(buf, sizeof buf);
    return 0;
}

std::string machine_id() {
    for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(p);
        std::string id;
        if (in >> id && !id.empty()) return id;
    }
    // A fixed text keeps sealing possible without an id; the key then rests on the user's secret
    // alone.
    return "no-machine-id";
}

int derive_key(unsigned char key[32]) {
    std::string secret;
    if (user_secret(secret) != 0) return -1;
    std::string input = "pellomar data protection 1\n" + secret + machine_id();
    unsigned int len = 32;
    // SHA-256 gives 32 bytes, just what AES-256 takes as a key.
    return EVP_Digest(input.data(), input.size(), key, &len, EVP_sha256(), nullptr) == 1 ? 0 : -1;
}

}  // namespace

int protect_data(std::string_view plain, std::string& sealed) {
    unsigned char key[32], nonce[kNonce], tag[kTag];
    // GCM must not see a nonce twice under one key, and the key is the same on each call, so the
    // nonce is drawn anew.
    if (derive_key(key) != 0 || RAND_bytes(nonce, kNonce) != 1) return -1;
    std::string cipher(plain.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The first update has no output buffer: it feeds the magic as associated data.
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                                4) == 1 &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &len,
                                reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, nullptr, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        errno = EIO;
        return -1;
    }
    // 16 plain bytes become 4 + 12 + 16 + 16 = 48. On failure sealed is left as it was.
    sealed.assign(kMagic, 4);
    sealed.append(reinterpret_cast<char*>(nonce), kNonce);
    sealed += cipher;
    sealed.append(reinterpret_cast<char*>(tag), kTag);
    return 0;
}

int unprotect_data(std::string_view sealed, std::string& plain) {
    // Empty data seals to 32 bytes, so anything shorter is refused before the offsets below are
    // used.
    if (sealed.size() < 4 + kNonce + kTag || std::memcmp(sealed.data(), kMagic, 4) != 0) {
        errno = EBADMSG;
        return -1;
    }
    unsigned char key[32];
    if (derive_key(key) != 0) return -1;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + 4);
    std::string_view cipher = sealed.substr(4 + kNonce, sealed.size() - 4 - kNonce - kTag);
    unsigned char tag[kTag];
    std::memcpy(tag, sealed.data() + sealed.size() - kTag, kTag);
    std::string out(cipher.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The final call compares the tag and fails when key, magic, nonce, ciphertext or tag differ.
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, nonce) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                                4) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                                reinterpret_cast<const unsigned char*>(cipher.data()),
                                static_cast<int>(cipher.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
              EVP_DecryptFinal_ex(ctx, nullptr, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        errno = EBADMSG;
        return -1;
    }
    // Handed over after the tag has matched; a failed call leaves plain alone.
    plain = std::move(out);
    return 0;
}

}  // namespace plat
