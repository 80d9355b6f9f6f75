// Test keys and signed installers in the format the updater checks
// (docs/decisions.md, "The installer and its signature"): the content, an
// RSA PKCS #1 v1.5 signature over its SHA-256, the signature's length as 4
// bytes little-endian and "PLRSIGN1". Keys are made fresh by each test.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace pm::test {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey make_rsa_key(unsigned bits = 2048) {
    Pkey k(EVP_RSA_gen(bits));
    if (!k) throw std::runtime_error("no RSA key");
    return k;
}

inline std::string public_pem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(n));
    BIO_free(bio);
    return pem;
}

// The signature of content by key.
inline std::string signature(const std::string& content, EVP_PKEY* key) {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    size_t n = 0;
    std::string sig;
    if (EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, key) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
        EVP_DigestSign(md, nullptr, &n, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size()) == 1) {
        sig.resize(n);
        if (EVP_DigestSign(md, reinterpret_cast<unsigned char*>(sig.data()), &n,
                           reinterpret_cast<const unsigned char*>(content.data()),
                           content.size()) != 1)
            sig.clear();
        sig.resize(n);
    }
    EVP_MD_CTX_free(md);
    if (sig.empty()) throw std::runtime_error("cannot sign");
    return sig;
}

// content + signature + its length (little-endian) + "PLRSIGN1".
inline std::string with_trailer(const std::string& content, const std::string& sig) {
    std::string out = content + sig;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(sig.size() >> (8 * i));
    return out + "PLRSIGN1";
}

inline std::string signed_installer(const std::string& content, EVP_PKEY* key) {
    return with_trailer(content, signature(content, key));
}

}  // namespace pm::test
