#include "engine/service/installer_signature.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/base/error.h"
#include "engine/host/file_access.h"
#include "engine/host/file_io.h"

namespace pm {
namespace {

constexpr size_t kTrailer = 12;           // length word and magic
constexpr uint32_t kMaxSignature = 2048;  // a 16384-bit key's signature

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::unique_ptr<EVP_PKEY, KeyFree> read_key(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

bool read_at(int fd, void* out, size_t n, off_t at) {
    return ::lseek(fd, at, SEEK_SET) == at && read_all(fd, out, n) == static_cast<ssize_t>(n);
}

}  // namespace

int verify_installer(std::u16string_view path, std::string_view public_key_pem) {
    auto key = read_key(public_key_pem);
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) < 2048)
        return error("installer key: not an RSA public key of 2048 bits or more");

    Fd f{sh_open(path, O_RDONLY | O_NOFOLLOW, 0)};
    struct stat st;
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return error("%S: %s", path, errno_text(errno));
    uint64_t size = static_cast<uint64_t>(st.st_size);
    uint8_t trailer[kTrailer];
    if (size < kTrailer || !read_at(f.fd, trailer, kTrailer, static_cast<off_t>(size - kTrailer)) ||
        std::memcmp(trailer + 4, kSignatureMagic.data(), kSignatureMagic.size()) != 0)
        return error("%S: the installer is not signed", path);
    uint32_t sig_len = static_cast<uint32_t>(trailer[0]) | static_cast<uint32_t>(trailer[1]) << 8 |
                       static_cast<uint32_t>(trailer[2]) << 16 |
                       static_cast<uint32_t>(trailer[3]) << 24;
    if (sig_len == 0 || sig_len > kMaxSignature || sig_len + kTrailer > size)
        return error("%S: the signature trailer does not fit the file", path);
    uint64_t signed_size = size - kTrailer - sig_len;
    std::vector<uint8_t> sig(sig_len);
    if (!read_at(f.fd, sig.data(), sig_len, static_cast<off_t>(signed_size)))
        return error("%S: %s", path, errno_text(errno));

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    if (!md || EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        return error("%S: cannot check the signature", path);
    if (::lseek(f.fd, 0, SEEK_SET) != 0) return error("%S: %s", path, errno_text(errno));
    std::vector<uint8_t> buf(1 << 16);
    for (uint64_t left = signed_size; left > 0;) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        if (read_all(f.fd, buf.data(), want) != static_cast<ssize_t>(want))
            return error("%S: %s", path, errno_text(errno));
        if (EVP_DigestVerifyUpdate(md.get(), buf.data(), want) != 1)
            return error("%S: cannot check the signature", path);
        left -= want;
    }
    if (EVP_DigestVerifyFinal(md.get(), sig.data(), sig.size()) != 1)
        return error("%S: the signature does not verify", path);
    return 0;
}

}  // namespace pm
