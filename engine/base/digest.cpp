#include "engine/base/digest.h"

#include <openssl/evp.h>

namespace pm {

void md5(const void* data, size_t n, uint8_t out[16]) {
    unsigned int len = 16;
    EVP_Digest(data, n, out, &len, EVP_md5(), nullptr);
}

void md5_2(const void* a, size_t na, const void* b, size_t nb, uint8_t out[16]) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned int len = 16;
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    EVP_DigestUpdate(ctx, a, na);
    EVP_DigestUpdate(ctx, b, nb);
    EVP_DigestFinal_ex(ctx, out, &len);
    EVP_MD_CTX_free(ctx);
}

}  // namespace pm
