// platform/crypto.h over CNG (bcrypt), the system's own implementation.
// Algorithm providers are opened once per process; an AES key object lives
// in a buffer of the calling thread, so sealing a block allocates nothing.
// RSA keys come as DER (or PEM) SubjectPublicKeyInfo, which CNG does not
// read: a small DER reader turns them into the BCRYPT_RSAPUBLIC_BLOB it
// imports. Raw RSA falls back to our own arithmetic where CNG lacks
// BCRYPT_PAD_NONE (rsa_raw.h).
#include "platform/crypto.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/thread_slot.h"
#include "platform/windows/rsa_raw.h"

namespace plat::crypto {
namespace {

// From ntstatus.h, which clashes with windows.h's own definitions.
constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002);
constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BB);

bool succeeded(NTSTATUS s) {
    return BCRYPT_SUCCESS(s);
}

BCRYPT_ALG_HANDLE open_provider(const wchar_t* name) {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&h, name, nullptr, 0))) return nullptr;
    return h;
}

// The providers, opened on first use and kept for the process's life.
BCRYPT_ALG_HANDLE md5_alg() {
    static BCRYPT_ALG_HANDLE h = open_provider(BCRYPT_MD5_ALGORITHM);
    return h;
}
BCRYPT_ALG_HANDLE sha256_alg() {
    static BCRYPT_ALG_HANDLE h = open_provider(BCRYPT_SHA256_ALGORITHM);
    return h;
}
BCRYPT_ALG_HANDLE rsa_alg() {
    static BCRYPT_ALG_HANDLE h = open_provider(BCRYPT_RSA_ALGORITHM);
    return h;
}

struct Aes {
    BCRYPT_ALG_HANDLE alg = nullptr;
    ULONG object_size = 0;  // the key object's size, for a buffer of our own
};
const Aes& aes() {
    static const Aes a = [] {
        Aes r;
        BCRYPT_ALG_HANDLE h = open_provider(BCRYPT_AES_ALGORITHM);
        ULONG size = 0, got = 0;
        if (!h) return r;
        if (!succeeded(BCryptSetProperty(
                h, BCRYPT_CHAINING_MODE,
                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                sizeof BCRYPT_CHAIN_MODE_CBC, 0)) ||
            !succeeded(BCryptGetProperty(h, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&size),
                                         sizeof size, &got, 0))) {
            BCryptCloseAlgorithmProvider(h, 0);
            return r;
        }
        r.alg = h;
        r.object_size = size;
        return r;
    }();
    return a;
}

// A hash of one message at a time. Reusable hashes (Windows 8 on) start the
// next message by themselves after BCryptFinishHash; where the flag is not
// known, the hash is made anew.
struct Hash {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE h = nullptr;
    bool reusable = false;

    bool start() {
        reusable =
            succeeded(BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG));
        if (reusable) return true;
        h = nullptr;
        if (succeeded(BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0))) return true;
        h = nullptr;
        return false;
    }
    ~Hash() {
        if (h) BCryptDestroyHash(h);
    }
};

void* new_hash(BCRYPT_ALG_HANDLE alg) {
    if (!alg) return nullptr;
    auto* hash = new Hash;
    hash->alg = alg;
    if (!hash->start()) {
        delete hash;
        return nullptr;
    }
    return hash;
}

int update_hash(void* state, const void* data, size_t n) {
    auto* hash = static_cast<Hash*>(state);
    if (!hash || !hash->h) return -1;
    auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, ULONG{1} << 30));
        if (!succeeded(BCryptHashData(hash->h, const_cast<PUCHAR>(p), chunk, 0))) return -1;
        p += chunk;
        n -= chunk;
    }
    return 0;
}

int finish_hash(void* state, uint8_t* out, ULONG len) {
    auto* hash = static_cast<Hash*>(state);
    if (!hash || !hash->h) return -1;
    bool ok = succeeded(BCryptFinishHash(hash->h, out, len, 0));
    if (!hash->reusable) {
        BCryptDestroyHash(hash->h);
        hash->h = nullptr;
        if (!hash->start()) return -1;
    }
    return ok ? 0 : -1;
}

// ---- DER, as far as an RSA SubjectPublicKeyInfo needs it ----

struct Der {
    const uint8_t* p;
    size_t n;

    // The next element, which must carry tag; its contents in out.
    bool next(uint8_t tag, Der& out) {
        if (n < 2 || p[0] != tag) return false;
        size_t len = p[1];
        size_t head = 2;
        if (len & 0x80) {
            size_t count = len & 0x7f;  // 0 would be BER's indefinite length
            if (count == 0 || count > 4 || n < 2 + count) return false;
            len = 0;
            for (size_t i = 0; i < count; ++i) len = len << 8 | p[2 + i];
            head += count;
        }
        if (len > n - head) return false;
        out = {p + head, len};
        p += head + len;
        n -= head + len;
        return true;
    }
};

// A positive INTEGER's magnitude, without leading zeros.
bool positive_integer(Der& in, Der& out) {
    if (!in.next(0x02, out) || out.n == 0 || (out.p[0] & 0x80)) return false;
    while (out.n > 0 && out.p[0] == 0) ++out.p, --out.n;
    return out.n > 0;
}

constexpr uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};

// The modulus and exponent of an RSA SubjectPublicKeyInfo taking all of der.
bool parse_spki(const uint8_t* der, size_t n, Der& modulus, Der& exponent) {
    Der all{der, n}, spki, alg, oid, bits, rsa;
    if (!all.next(0x30, spki) || all.n != 0) return false;
    if (!spki.next(0x30, alg) || !alg.next(0x06, oid) || oid.n != sizeof kRsaEncryption ||
        std::memcmp(oid.p, kRsaEncryption, oid.n) != 0)
        return false;
    Der null;
    if (alg.n != 0 && (!alg.next(0x05, null) || null.n != 0 || alg.n != 0)) return false;
    // The key is a BIT STRING of whole bytes (no unused bits) holding
    // SEQUENCE { modulus, publicExponent }.
    if (!spki.next(0x03, bits) || spki.n != 0 || bits.n < 1 || bits.p[0] != 0) return false;
    Der inner{bits.p + 1, bits.n - 1};
    if (!inner.next(0x30, rsa) || inner.n != 0) return false;
    return positive_integer(rsa, modulus) && positive_integer(rsa, exponent) && rsa.n == 0;
}

// What an RsaPublicKey holds: CNG's key, and its numbers for the fallback.
struct RsaKey {
    BCRYPT_KEY_HANDLE h = nullptr;
    std::vector<uint8_t> modulus, exponent;
    ~RsaKey() {
        if (h) BCryptDestroyKey(h);
    }
};

// ---- PEM ----

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The bytes between "-----BEGIN PUBLIC KEY-----" and its END line.
bool pem_body(std::string_view pem, std::vector<uint8_t>& out) {
    constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    size_t b = pem.find(kBegin);
    if (b == std::string_view::npos) return false;
    size_t from = b + kBegin.size();
    size_t e = pem.find(kEnd, from);
    if (e == std::string_view::npos) return false;
    uint32_t acc = 0;
    int bits = 0;
    size_t pad = 0;
    for (char c : pem.substr(from, e - from)) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        int v = base64_value(c);
        if (v < 0 || pad > 0) return false;  // nothing but padding after padding
        acc = acc << 6 | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return pad <= 2 && !out.empty();
}

}  // namespace

int md5(const void* data, size_t n, uint8_t out[16]) {
    static PerThread<Md5> contexts;
    Md5& h = contexts.get();
    if (h.update(data, n) != 0) return -1;
    return h.finish(out);
}

Md5::Md5() : state_(new_hash(md5_alg())) {}
Md5::~Md5() {
    delete static_cast<Hash*>(state_);
}
int Md5::update(const void* data, size_t n) {
    return update_hash(state_, data, n);
}
int Md5::finish(uint8_t out[16]) {
    return finish_hash(state_, out, 16);
}

Sha256::Sha256() : state_(new_hash(sha256_alg())) {}
Sha256::~Sha256() {
    delete static_cast<Hash*>(state_);
}
int Sha256::update(const void* data, size_t n) {
    return update_hash(state_, data, n);
}
int Sha256::finish(uint8_t out[32]) {
    return finish_hash(state_, out, 32);
}

int aes_cbc(bool encrypt, const uint8_t* key, size_t key_len, const uint8_t iv[16], uint8_t* data,
            size_t n) {
    const Aes& a = aes();
    if (n % 16 != 0 || (key_len != 16 && key_len != 32) || !a.alg) return -1;
    // The key object in memory of our own, reused by every call of the thread.
    static PerThread<std::vector<uint8_t>> objects;
    std::vector<uint8_t>& object = objects.get();
    if (object.size() < a.object_size) object.resize(a.object_size);
    BCRYPT_KEY_HANDLE k = nullptr;
    if (!succeeded(BCryptGenerateSymmetricKey(a.alg, &k, object.data(), a.object_size,
                                              const_cast<PUCHAR>(key), static_cast<ULONG>(key_len),
                                              0)))
        return -1;
    // CNG carries the chain on in the IV buffer, so pieces follow each other.
    uint8_t chain[16];
    std::memcpy(chain, iv, sizeof chain);
    bool ok = true;
    for (size_t done = 0; ok && done < n;) {
        ULONG chunk = static_cast<ULONG>(std::min<size_t>(n - done, ULONG{1} << 30));
        ULONG out = 0;
        NTSTATUS s = encrypt ? BCryptEncrypt(k, data + done, chunk, nullptr, chain, sizeof chain,
                                             data + done, chunk, &out, 0)
                             : BCryptDecrypt(k, data + done, chunk, nullptr, chain, sizeof chain,
                                             data + done, chunk, &out, 0);
        ok = succeeded(s) && out == chunk;
        done += chunk;
    }
    BCryptDestroyKey(k);
    SecureZeroMemory(object.data(), object.size());
    return ok ? 0 : -1;
}

std::unique_ptr<RsaPublicKey> RsaPublicKey::from_der(const uint8_t* der, size_t n) {
    Der modulus{}, exponent{};
    BCRYPT_ALG_HANDLE alg = rsa_alg();
    if (!alg || !parse_spki(der, n, modulus, exponent) || modulus.n > 2048 || exponent.n > 8)
        return nullptr;
    size_t bits = modulus.n * 8;
    for (uint8_t top = modulus.p[0]; !(top & 0x80); top <<= 1) --bits;

    // BCRYPT_RSAKEY_BLOB, then the exponent and the modulus, big-endian.
    std::vector<uint8_t> blob(sizeof(BCRYPT_RSAKEY_BLOB) + exponent.n + modulus.n);
    BCRYPT_RSAKEY_BLOB head{};
    head.Magic = BCRYPT_RSAPUBLIC_MAGIC;
    head.BitLength = static_cast<ULONG>(bits);
    head.cbPublicExp = static_cast<ULONG>(exponent.n);
    head.cbModulus = static_cast<ULONG>(modulus.n);
    std::memcpy(blob.data(), &head, sizeof head);
    std::memcpy(blob.data() + sizeof head, exponent.p, exponent.n);
    std::memcpy(blob.data() + sizeof head + exponent.n, modulus.p, modulus.n);
    auto key = std::make_unique<RsaKey>();
    if (!succeeded(BCryptImportKeyPair(alg, nullptr, BCRYPT_RSAPUBLIC_BLOB, &key->h, blob.data(),
                                       static_cast<ULONG>(blob.size()), 0))) {
        key->h = nullptr;
        return nullptr;
    }
    key->modulus.assign(modulus.p, modulus.p + modulus.n);
    key->exponent.assign(exponent.p, exponent.p + exponent.n);
    std::unique_ptr<RsaPublicKey> k(new RsaPublicKey);
    k->key_ = key.release();
    k->bits_ = bits;
    return k;
}

std::unique_ptr<RsaPublicKey> RsaPublicKey::from_pem(std::string_view pem) {
    std::vector<uint8_t> der;
    if (!pem_body(pem, der)) return nullptr;
    return from_der(der.data(), der.size());
}

RsaPublicKey::~RsaPublicKey() {
    delete static_cast<RsaKey*>(key_);
}

int RsaPublicKey::encrypt_raw(const uint8_t* in, uint8_t* out) const {
    const auto* key = static_cast<const RsaKey*>(key_);
    ULONG len = 0;
    ULONG n = static_cast<ULONG>(size());
    NTSTATUS s = BCryptEncrypt(key->h, const_cast<PUCHAR>(in), n, nullptr, nullptr, 0, out, n, &len,
                               BCRYPT_PAD_NONE);
    if (s == kNotImplemented || s == kNotSupported)
        return win::rsa_public_raw(key->modulus.data(), key->modulus.size(), key->exponent.data(),
                                   key->exponent.size(), in, out);
    return succeeded(s) && len == n ? 0 : -1;
}

int RsaPublicKey::verify_sha256(const uint8_t digest[32], const uint8_t* sig,
                                size_t sig_len) const {
    if (bits_ < 2048) return -1;  // too weak to trust a signature by it
    if (sig_len != size()) return -1;
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    NTSTATUS s = BCryptVerifySignature(static_cast<const RsaKey*>(key_)->h, &padding,
                                       const_cast<PUCHAR>(digest), 32, const_cast<PUCHAR>(sig),
                                       static_cast<ULONG>(sig_len), BCRYPT_PAD_PKCS1);
    return succeeded(s) ? 0 : -1;
}

void cleanse(void* p, size_t n) {
    SecureZeroMemory(p, n);
}

}  // namespace plat::crypto
