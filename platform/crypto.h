// The cryptography the engine needs, from the system: OpenSSL's libcrypto on
// Linux, CNG (bcrypt) on Windows. MD5 names objects and derives keys,
// AES-CBC seals objects, raw RSA carries the updater's session key, RSA
// PKCS #1 v1.5 over SHA-256 signs installers. RC4, which only old formats
// and the updater's exchange use, is the store's own (CNG has none).
//
// Algorithms are set up once per process; the per-call paths (MD5 of every
// object, AES of every block) neither allocate nor look algorithms up.
// Every function is thread-safe; an Md5 or Sha256 object is used by one
// thread at a time. Nothing here prints: failures give -1 (or false).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace plat::crypto {

// ---- Digests ----

// 0, or -1 when the system offers no MD5 (a configuration limited to FIPS
// algorithms); out is then left as it was.
int md5(const void* data, size_t n, uint8_t out[16]);

// MD5 over pieces. finish() writes the digest of everything given since the
// last finish() (or construction) and starts the next message.
class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    // False when the system offers no MD5; update() and finish() then fail.
    bool ok() const { return state_ != nullptr; }
    int update(const void* data, size_t n);
    int finish(uint8_t out[16]);

  private:
    void* state_ = nullptr;
};

// SHA-256 over pieces, as Md5.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    bool ok() const { return state_ != nullptr; }
    int update(const void* data, size_t n);
    int finish(uint8_t out[32]);

  private:
    void* state_ = nullptr;
};

// ---- Ciphers ----

// AES-CBC without padding, in place: n a multiple of 16, key_len 16
// (AES-128) or 32 (AES-256). 0, or -1 (bad arguments, no cipher).
int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n);

// ---- RSA public keys ----

class RsaPublicKey {
  public:
    // From a DER SubjectPublicKeyInfo holding an RSA key; null when the
    // bytes are no such key.
    static std::unique_ptr<RsaPublicKey> from_der(const uint8_t* der, size_t n);
    // From its PEM form ("-----BEGIN PUBLIC KEY-----"); null as above.
    static std::unique_ptr<RsaPublicKey> from_pem(std::string_view pem);
    ~RsaPublicKey();
    RsaPublicKey(const RsaPublicKey&) = delete;
    RsaPublicKey& operator=(const RsaPublicKey&) = delete;

    // The modulus's length in bits, and in bytes (the length of a block).
    size_t bits() const { return bits_; }
    size_t size() const { return (bits_ + 7) / 8; }

    // RSA without padding: in and out are size() bytes, in (big-endian)
    // below the modulus. 0, or -1.
    int encrypt_raw(const uint8_t* in, uint8_t* out) const;

    // 0 when sig is a PKCS #1 v1.5 signature of the SHA-256 digest by this
    // key; -1 when it is not, or cannot be checked.
    int verify_sha256(const uint8_t digest[32], const uint8_t* sig, size_t sig_len) const;

  private:
    RsaPublicKey() = default;
    void* key_ = nullptr;  // the system's key object
    size_t bits_ = 0;
};

// ---- Secrets ----

// Overwrites n bytes with zeros in a way the compiler keeps, for keys and
// passwords leaving memory.
void cleanse(void* p, size_t n);

}  // namespace plat::crypto
