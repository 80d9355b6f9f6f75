// platform/crypto.h over OpenSSL 3's libcrypto. Algorithms are fetched once
// (a fetch goes through the library's locked method store); the contexts of
// the per-call paths are kept per thread, so hashing an object or sealing a
// block allocates nothing.
#include "platform/crypto.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>

namespace plat::crypto {
namespace {

// The static makes the fetch run once, even with several threads arriving together. A failed fetch
// stays null for the life of the process, and start_digest then returns a null state.
const EVP_MD* md5_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
const EVP_MD* sha256_md() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    return md;
}
// key_len is in bytes: 16 and 32 have a cipher, anything else (24, say) gives null, which aes_cbc
// turns into -1.
const EVP_CIPHER* aes_cipher(size_t key_len) {
    static EVP_CIPHER* aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    static EVP_CIPHER* aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return key_len == 16 ? aes128 : key_len == 32 ? aes256 : nullptr;
}

EVP_MD_CTX* ctx_of(void* p) {
    return static_cast<EVP_MD_CTX*>(p);
}
EVP_PKEY* key_of(void* p) {
    return static_cast<EVP_PKEY*>(p);
}

// A digest context ready for its first message, or null.
void* start_digest(const EVP_MD* md) {
    if (!md) return nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    return ctx;
}

// Zero bytes succeed without calling the library, so data is not looked at in that case.
int update_digest(void* state, const void* data, size_t n) {
    if (!state) return -1;
    return n == 0 || EVP_DigestUpdate(ctx_of(state), data, n) == 1 ? 0 : -1;
}

int finish_digest(void* state, const EVP_MD* md, uint8_t* out) {
    if (!state) return -1;
    unsigned int len = 0;
    bool ok = EVP_DigestFinal_ex(ctx_of(state), out, &len) == 1;
    // Ready for the next message whatever happened to this one.
    bool again = EVP_DigestInit_ex(ctx_of(state), md, nullptr) == 1;
    return ok && again ? 0 : -1;
}

// Wraps the context so that a thread_local one is freed when its thread ends. ctx can be null
// after a failed allocation; aes_cbc checks for it.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

}  // namespace

int md5(const void* data, size_t n, uint8_t out[16]) {
    // Reuse across calls works because finish() initialises the context again for the next
    // message.
    thread_local Md5 h;
    if (h.update(data, n) != 0) return -1;
    return h.finish(out);
}

Md5::Md5() : state_(start_digest(md5_md())) {}
Md5::~Md5() {
    EVP_MD_CTX_free(ctx_of(state_));
}
int Md5::update(const void* data, size_t n) {
    return update_digest(state_, data, n);
}
int Md5::finish(uint8_t out[16]) {
    return finish_digest(state_, md5_md(), out);
}

Sha256::Sha256() : state_(start_digest(sha256_md())) {}
Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_of(state_));
}
int Sha256::update(const void* data, size_t n) {
    return update_digest(state_, data, n);
}
int Sha256::finish(uint8_t out[32]) {
    return finish_digest(state_, sha256_md(), out);
}

int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n) {
    const EVP_CIPHER* c = aes_cipher(key_len);
    thread_local CipherCtx ctx;
    // Initialising replaces the key, IV and direction left by this thread's previous call. Padding
    // must be off: with it on, decryption would hold back the last block and the output would no
    // longer match the input's length.
    if (n % 16 != 0 || !c || !ctx.ctx ||
        EVP_CipherInit_ex(ctx.ctx, c, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.ctx, 0) != 1)
        return -1;
    // The interface counts in int: a large buffer goes in pieces.
    for (size_t done = 0; done < n;) {
        // 2^30 is a multiple of 16, so each piece is whole blocks and yields as many bytes as it
        // takes. The context carries the chain from piece to piece: 2.5 GiB goes as 2^30, 2^30 and
        // 2^29 bytes with the same result as one pass.
        int chunk = static_cast<int>(std::min<size_t>(n - done, size_t{1} << 30));
        int out = 0;
        if (EVP_CipherUpdate(ctx.ctx, data + done, &out, data + done, chunk) != 1 || out != chunk)
            return -1;
        done += static_cast<size_t>(chunk);
    }
    return 0;
}

std::unique_ptr<RsaPublicKey> RsaPublicKey::from_der(const uint8_t* der, size_t n) {
    if (n > LONG_MAX) return nullptr;
    const unsigned char* p = der;
    // d2i_PUBKEY moves p past the bytes it used, which the check below depends on; der itself
    // stays put.
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(n));
    // The whole input must be the key: nothing may trail it.
    if (key && (!EVP_PKEY_is_a(key, "RSA") || p != der + n)) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    if (!key) return nullptr;
    std::unique_ptr<RsaPublicKey> k(new RsaPublicKey);
    // From here the object owns the key, and its destructor frees it.
    k->key_ = key;
    k->bits_ = static_cast<size_t>(EVP_PKEY_get_bits(key));
    return k;
}

std::unique_ptr<RsaPublicKey> RsaPublicKey::from_pem(std::string_view pem) {
    // BIO_new_mem_buf takes its length as an int, and a negative one would mean a null-terminated
    // string.
    if (pem.size() > INT_MAX) return nullptr;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key && !EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    if (!key) return nullptr;
    std::unique_ptr<RsaPublicKey> k(new RsaPublicKey);
    k->key_ = key;
    k->bits_ = static_cast<size_t>(EVP_PKEY_get_bits(key));
    return k;
}

RsaPublicKey::~RsaPublicKey() {
    EVP_PKEY_free(key_of(key_));
}

int RsaPublicKey::encrypt_raw(const uint8_t* in, uint8_t* out) const {
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_of(key_), nullptr), EVP_PKEY_CTX_free);
    // len goes in as the room in out and comes back as the bytes written. Both buffers must hold
    // size() bytes, and a block whose value is not below the modulus fails.
    size_t len = size();
    bool ok = ctx && EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
              EVP_PKEY_encrypt(ctx.get(), out, &len, in, size()) == 1 && len == size();
    return ok ? 0 : -1;
}

int RsaPublicKey::verify_sha256(const uint8_t digest[32], const uint8_t* sig,
                                size_t sig_len) const {
    if (bits_ < 2048) return -1;  // too weak to trust a signature by it
    PkeyCtx ctx(EVP_PKEY_CTX_new(key_of(key_), nullptr), EVP_PKEY_CTX_free);
    // The padding and digest settings belong to the verify operation, so they come after its init.
    // EVP_PKEY_verify gives 1 for a match, 0 for a mismatch and a negative value for some errors;
    // comparing with 1 turns everything else into -1.
    bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_CTX_set_signature_md(ctx.get(), sha256_md()) == 1 &&
              EVP_PKEY_verify(ctx.get(), sig, sig_len, digest, 32) == 1;
    return ok ? 0 : -1;
}

void cleanse(void* p, size_t n) {
    // Unlike a plain memset just before memory is released, this write is not dropped by the
    // optimiser.
    OPENSSL_cleanse(p, n);
}

}  // namespace plat::crypto
