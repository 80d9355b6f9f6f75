#include "engine/store/crypto.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <mutex>
#include <vector>

namespace pm {
namespace {

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// RC4 lives in OpenSSL 3's legacy provider. Loading a provider by hand stops
// the default one from loading by itself, so both are loaded.
EVP_CIPHER* rc4_cipher() {
    static std::once_flag once;
    static EVP_CIPHER* cipher = nullptr;
    std::call_once(once, [] {
        OSSL_PROVIDER_load(nullptr, "default");
        if (OSSL_PROVIDER_load(nullptr, "legacy"))
            cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    });
    return cipher;
}

int run(EVP_CIPHER_CTX* ctx, uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        int chunk = static_cast<int>(std::min<size_t>(n - done, 1 << 30));
        int out = 0;
        if (EVP_CipherUpdate(ctx, data + done, &out, data + done, chunk) != 1 || out != chunk)
            return -1;
        done += static_cast<size_t>(chunk);
    }
    return 0;
}

int rc4_init(EVP_CIPHER_CTX* ctx, const uint8_t* key, size_t key_len) {
    EVP_CIPHER* c = rc4_cipher();
    if (!c || !ctx || key_len == 0 || key_len > 256 ||
        EVP_CipherInit_ex(ctx, c, nullptr, nullptr, nullptr, 1) != 1 ||
        EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key_len)) != 1 ||
        EVP_CipherInit_ex(ctx, nullptr, nullptr, key, nullptr, 1) != 1)
        return -1;
    return 0;
}

}  // namespace

int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n) {
    if (n % 16 != 0) return -1;
    const EVP_CIPHER* c = key_len == 16   ? EVP_aes_128_cbc()
                          : key_len == 32 ? EVP_aes_256_cbc()
                                          : nullptr;
    CipherCtx ctx;
    if (!c || !ctx.ctx || EVP_CipherInit_ex(ctx.ctx, c, nullptr, key, iv, encrypt ? 1 : 0) != 1)
        return -1;
    EVP_CIPHER_CTX_set_padding(ctx.ctx, 0);
    return run(ctx.ctx, data, n);
}

int rc4(const uint8_t* key, size_t key_len, size_t skip, uint8_t* data, size_t n) {
    CipherCtx ctx;
    if (rc4_init(ctx.ctx, key, key_len) != 0) return -1;
    if (skip) {
        std::vector<uint8_t> waste(skip);
        if (run(ctx.ctx, waste.data(), skip) != 0) return -1;
    }
    return run(ctx.ctx, data, n);
}

Rc4Stream::~Rc4Stream() {
    EVP_CIPHER_CTX_free(ctx_);
}

int Rc4Stream::key(const uint8_t* key, size_t key_len) {
    if (!ctx_) ctx_ = EVP_CIPHER_CTX_new();
    return rc4_init(ctx_, key, key_len);
}

int Rc4Stream::apply(uint8_t* data, size_t n) {
    if (!ctx_ || !EVP_CIPHER_CTX_get0_cipher(ctx_)) return -1;
    return run(ctx_, data, n);
}

}  // namespace pm
