// RC4 of our own against OpenSSL's (its legacy provider): the cipher the
// store read old formats with before, over every key length and random
// offsets. Linux only: the Windows build has no OpenSSL to compare with.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <random>
#include <vector>

#include "engine/store/crypto.h"

namespace pm {
namespace {

std::vector<uint8_t> openssl_rc4(const std::vector<uint8_t>& key, size_t n) {
    // Loading a provider by hand stops the default one from loading by
    // itself, so both are loaded, and kept for the process.
    static OSSL_PROVIDER* const kDefault = OSSL_PROVIDER_load(nullptr, "default");
    static OSSL_PROVIDER* const kLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static EVP_CIPHER* const cipher =
        kDefault && kLegacy ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
    std::vector<uint8_t> out(n, 0);
    if (!cipher) return {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr) == 1 &&
              EVP_EncryptUpdate(ctx, out.data(), &len, out.data(), static_cast<int>(n)) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? out : std::vector<uint8_t>{};
}

TEST(Rc4, SameStreamsAsOpenSsl) {
    std::mt19937 rng(6229);
    for (size_t key_len : {1, 5, 7, 16, 32, 64, 100, 255, 256}) {
        std::vector<uint8_t> key(key_len);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        const size_t total = 70000;
        const auto want = openssl_rc4(key, total);
        ASSERT_EQ(want.size(), total) << "OpenSSL's RC4 is missing";

        size_t skip = rng() % 5000, n = rng() % 60000 + 1;
        std::vector<uint8_t> data(n, 0);
        ASSERT_EQ(rc4(key.data(), key.size(), skip, data.data(), n), 0);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), want.begin() + static_cast<long>(skip)))
            << key_len;

        Rc4Stream s;
        ASSERT_EQ(s.key(key.data(), key.size()), 0);
        std::vector<uint8_t> stream(total, 0);
        for (size_t at = 0; at < total;) {
            size_t piece = std::min<size_t>(rng() % 3000, total - at);
            ASSERT_EQ(s.apply(stream.data() + at, piece), 0);
            at += piece;
        }
        EXPECT_EQ(stream, want) << key_len;
    }
}

}  // namespace
}  // namespace pm
