/*
 * Decides whether an installer file carries a valid signature by the given RSA key. It works from
 * the end of the file backwards: the fixed trailer gives the signature's length, which in turn
 * gives where the signed bytes stop. Those bytes are then hashed from the start in pieces and the
 * digest is checked against the signature. One descriptor serves all the reads, so every step sees
 * the same open file.
 */
#include "engine/service/installer_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/error.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"
#include "platform/crypto.h"

namespace pm {
namespace {

constexpr size_t kTrailer = 12;           // length word and magic
constexpr uint32_t kMaxSignature = 2048;  // a 16384-bit key's signature

// Closes the descriptor on every return path of verify_installer; a failed open leaves a negative
// value, which is not closed.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Moves the descriptor's position, so a sequential read afterwards has to seek first. A short read
// counts as failure.
bool read_at(int fd, void* out, size_t n, off_t at) {
    return ::lseek(fd, at, SEEK_SET) == at && read_all(fd, out, n) == static_cast<ssize_t>(n);
}

}  // namespace

int verify_installer(std::u16string_view path, std::string_view public_key_pem) {
    auto key = plat::crypto::RsaPublicKey::from_pem(public_key_pem);
    if (!key || key->bits() < 2048)
        return error("installer key: not an RSA public key of 2048 bits or more");

    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    Fd f{sh_open(path, O_RDONLY | O_NOFOLLOW, 0)};
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return error("%S: %s", path, errno_text(errno));
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t trailer[kTrailer];
    // The size test comes first: for a shorter file size - kTrailer would wrap around.
    if (size < kTrailer || !read_at(f.fd, trailer, kTrailer, static_cast<off_t>(size - kTrailer)) ||
        std::memcmp(trailer + 4, kSignatureMagic.data(), kSignatureMagic.size()) != 0)
        return error("%S: the installer is not signed", path);
    uint32_t sig_len = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                       static_cast<uint32_t>(trailer[2]) << 16 |
                       static_cast<uint32_t>(trailer[3]) << 24;
    // With these bounds the subtraction below cannot wrap. A file of 1000 bytes with a 256-byte
    // signature has 1000 - 12 - 256 = 732 signed bytes.
    if (sig_len == 0 || sig_len > kMaxSignature || sig_len + kTrailer > size)
        return error("%S: the signature trailer does not fit the file", path);
    uint64_t signed_size = size - kTrailer - sig_len;
    std::vector<uint8_t> sig(sig_len);
    if (!read_at(f.fd, sig.data(), sig_len, static_cast<off_t>(signed_size)))
        return error("%S: %s", path, errno_text(errno));

    plat::crypto::Sha256 sha;
    if (!sha.ok()) return error("%S: cannot check the signature", path);
    if (::lseek(f.fd, 0, SEEK_SET) != 0) return error("%S: %s", path, errno_text(errno));
    std::vector<uint8_t> buf(1 << 16);
    // 150000 signed bytes are read as 65536, 65536 and 18928. A file that has shrunk since fstat
    // gives a short read and fails.
    for (uint64_t left = signed_size; left > 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        if (read_all(f.fd, buf.data(), want) != static_cast<ssize_t>(want))
            return error("%S: %s", path, errno_text(errno));
        if (sha.update(buf.data(), want) != 0) return error("%S: cannot check the signature", path);
        left -= want;
    }
    uint8_t digest[32];
    if (sha.finish(digest) != 0) return error("%S: cannot check the signature", path);
    if (key->verify_sha256(digest, sig.data(), sig.size()) != 0)
        return error("%S: the signature does not verify", path);
    return 0;
}

}  // namespace pm
