// Known answers for platform/crypto.h, the same on every implementation:
// RFC 1321's MD5 vectors, SP 800-38A's AES-CBC vectors, and RSA results
// made once with the openssl tool for the fixed keys below (their private
// halves are not kept: the results are the test).
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace plat::crypto {
namespace {

// Takes two hex digits per byte, high digit first, so "0a" becomes the single byte 10. The bound i
// + 1 < s.size() drops a lone last digit, and unlike size() - 1 it cannot wrap on an empty view. A
// pair that does not start with a hex digit makes std::stoi throw.
std::vector<uint8_t> hex(std::string_view s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

// The reverse of hex(), for n bytes at p: the high four bits come first, so 0xd4 becomes "d4".
// Digits are lower case because the expected answers are compared as text, where "D4" would not
// match.
std::string to_hex(const uint8_t* p, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

TEST(Crypto, Md5OfRfc1321) {
    struct Case {
        std::string_view text, digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The one-shot md5() uses an object of its own, so its calls in the loop do not disturb the
    // message being built here.
    Md5 h;  // one object for every case: finish() starts the next message
    ASSERT_TRUE(h.ok());
    for (const Case& c : cases) {
        uint8_t out[16];
        ASSERT_EQ(md5(c.text.data(), c.text.size(), out), 0);
        EXPECT_EQ(to_hex(out, 16), c.digest) << c.text;
        // The same text a byte at a time.
        for (char ch : c.text) ASSERT_EQ(h.update(&ch, 1), 0);
        // Clears the digest md5() left in out; otherwise the comparison below could pass on that
        // old result even if finish() wrote nothing.
        std::memset(out, 0, sizeof out);
        ASSERT_EQ(h.finish(out), 0);
        EXPECT_EQ(to_hex(out, 16), c.digest) << c.text;
    }
}

TEST(Crypto, Md5InPiecesIsMd5OfTheWhole) {
    // 3 MiB is a whole number of MD5's 64-byte blocks; the extra 17 bytes leave a partial block
    // for finish() to handle.
    std::vector<uint8_t> data(3 * 1024 * 1024 + 17);
    // i * 131 alone would repeat every 256 bytes. Adding i >> 9 shifts the pattern by one every
    // 512 bytes (byte 0 is 0, byte 512 is 1), so swapped or repeated stretches of input change the
    // digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    uint8_t whole[16], pieces[16];
    ASSERT_EQ(md5(data.data(), data.size(), whole), 0);
    Md5 h;
    size_t at = 0;
    // Steps grow as 1, 4, 13, 40, 121 and so on, which puts the cuts at offsets 1, 5, 18, 58, 179:
    // none falls on a 64-byte boundary, so each later update starts with a partly filled block.
    // The sizes run from one byte to well over a megabyte in 14 updates.
    for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
        // The last step would be 2391484 bytes, but only 1950010 are left after the first 13, so
        // it is cut to fit.
        size_t n = std::min(step, data.size() - at);
        ASSERT_EQ(h.update(data.data() + at, n), 0);
        at += n;
    }
    ASSERT_EQ(h.finish(pieces), 0);
    EXPECT_EQ(to_hex(pieces, 16), to_hex(whole, 16));
}

TEST(Crypto, Sha256) {
    struct Case {
        std::string_view text, digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    Sha256 h;
    ASSERT_TRUE(h.ok());
    for (const Case& c : cases) {
        uint8_t out[32];
        // Splitting each text checks that state carries over between updates: "abc" goes in as 1
        // and 2 bytes, the 56-letter text as 28 and 28. The same object then goes on to the next
        // case, which relies on finish() starting a new message.
        size_t half = c.text.size() / 2;
        ASSERT_EQ(h.update(c.text.data(), half), 0);
        ASSERT_EQ(h.update(c.text.data() + half, c.text.size() - half), 0);
        ASSERT_EQ(h.finish(out), 0);
        EXPECT_EQ(to_hex(out, 32), c.digest) << c.text;
    }
}

TEST(Crypto, AesCbcOfSp800_38a) {
    const auto iv = hex("000102030405060708090a0b0c0d0e0f");
    // 64 bytes, that is four AES blocks, so the chaining between blocks is tested and not just the
    // first block.
    const auto plain =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        std::string_view key, cipher;
    };
    // The key's length selects the cipher: 32 hex digits are 16 bytes (AES-128), 64 are 32 bytes
    // (AES-256).
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Case& c : cases) {
        const auto key = hex(c.key);
        // A fresh copy for each key, since aes_cbc works in place and would otherwise overwrite
        // the plain text needed for later comparisons.
        std::vector<uint8_t> data = plain;
        ASSERT_EQ(aes_cbc(true, key.data(), key.size(), iv.data(), data.data(), data.size()), 0);
        EXPECT_EQ(to_hex(data.data(), data.size()), c.cipher) << c.key;
        // Decrypts what the call above left in data. The IV is passed again from its start: the
        // caller's copy is const and does not advance with the chain.
        ASSERT_EQ(aes_cbc(false, key.data(), key.size(), iv.data(), data.data(), data.size()), 0);
        EXPECT_EQ(data, plain) << c.key;
        // Blocks are chained from the IV on: the second half alone, with
        // the first half's last cipher block as its IV, gives the rest.
        const auto cipher = hex(c.cipher);
        // Bytes 32 to 63 of the plain text are blocks three and four. Their IV is cipher block
        // two, at bytes 16 to 31, hence cipher.data() + 16 below.
        data.assign(plain.begin() + 32, plain.end());
        ASSERT_EQ(aes_cbc(true, key.data(), key.size(), cipher.data() + 16, data.data(), 32), 0);
        // Byte 32 of the cipher text begins at hex digit 64, as each byte takes two digits.
        EXPECT_EQ(to_hex(data.data(), 32), c.cipher.substr(64)) << c.key;
    }
}

TEST(Crypto, AesCbcRefusesWhatItCannotDo) {
    uint8_t key[32] = {}, iv[16] = {}, data[32] = {};
    EXPECT_EQ(aes_cbc(true, key, 24, iv, data, 32), -1);  // AES-192 is not offered
    EXPECT_EQ(aes_cbc(true, key, 32, iv, data, 20), -1);  // no padding: whole blocks only
    // Zero is a multiple of 16, so an empty buffer passes the length check and succeeds with no
    // block processed.
    EXPECT_EQ(aes_cbc(true, key, 16, iv, data, 0), 0);
}

// A 1024-bit key as DER SubjectPublicKeyInfo, the form the updater gets.
constexpr std::string_view kDer1024 =
    "30819f300d06092a864886f70d010101050003818d0030818902818100e713ce3a946d87f58f9fd1f4623e3519"
    "4307c7d51432c1a3b09c27467b7d6a796ef012d784d0228b1dfb0cf9d309e143ff7114933b808dc30608830d59"
    "09fca85440ecb1a9623a854f55994ee52914c92dca98a92781a5f930990bec90a850734e2f31b1531df70d7ceb"
    "2a8e392a90a3fcaf7ec2c7110edcfd95cb94ca2c62b50203010001";
constexpr std::string_view kPem1024 = R"(-----BEGIN PUBLIC KEY-----
MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDnE846lG2H9Y+f0fRiPjUZQwfH
1RQywaOwnCdGe31qeW7wEteE0CKLHfsM+dMJ4UP/cRSTO4CNwwYIgw1ZCfyoVEDs
saliOoVPVZlO5SkUyS3KmKkngaX5MJkL7JCoUHNOLzGxUx33DXzrKo45KpCj/K9+
wscRDtz9lcuUyixitQIDAQAB
-----END PUBLIC KEY-----
)";
// 2048 bits is the least verify_sha256 accepts, so this key serves the test where a signature must
// pass.
constexpr std::string_view kPem2048 = R"(-----BEGIN PUBLIC KEY-----
MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAn9l2hoPmZZIgUd/rAcX+
8xZBaJNUQraIX6nVk+LJIihHsAYPuH9n4L0SGyVZLYjlHtQHrf/SttPD/ybzGbtE
j6wAhldPUNtTrZbJ/mgQyjBGZZP08NchZ++QTVmZ669CuZfDIPDbcTxn0L2gKzUf
TIXdRQLh1tfoCEKGl7b2w/yaE9R/9AcoOW25WjUgpvTNBvSlvmIvLTF8dcQiqOD0
E8ykx1abrIr/gE4uoGlAD/XE7slB5kc9I5sROPFN8D43NTVe7y/FrT1/oyCfQsaf
72UUBNx+ySlRTYySzmUSyvO5Xp67ZVLTeDGwumEFABkOMtxOGbrZzzXPysiTJWx7
AwIDAQAB
-----END PUBLIC KEY-----
)";

// The block: a zero byte, then (7 i + 3) mod 256 for i = 0..126.
std::vector<uint8_t> raw_block() {
    // b[0] stays zero, which keeps the block, read as a big-endian number, below the modulus as
    // unpadded RSA requires. The rest runs 3, 10, 17 and so on; the last, for i = 126, is 885 mod
    // 256 = 117.
    std::vector<uint8_t> b(128);
    for (size_t i = 0; i < 127; ++i) b[i + 1] = static_cast<uint8_t>(i * 7 + 3);
    return b;
}
// `openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:none` of it.
constexpr std::string_view kRawCipher1024 =
    "7041fdda542be127bc34f756136ada21ef49e1f607b2810eb1d28819c2f9e9cb041611a9c78f923b4300c70a"
    "ce6d955feef57df3275fd60433a0e4b40b0329409ec1ff2c4d60c1705b5b418d7ece43ca56215d3f949b1fd6"
    "ba7cf5525278766a1e49d50f4f63e7b4a731f7eed43f5073ffcf5775eadffabcc84440fdfd2bc40f";

// The signed message, its SHA-256, and `openssl dgst -sha256 -sign` of it
// by each key.
constexpr std::string_view kMessage = "Pellomar installer signature test";
// Serves twice: the 2048-bit test compares its own hash of kMessage with it, and the 1024-bit test
// passes it straight to verify_sha256.
constexpr std::string_view kDigest =
    "baac9efaa4288f6f04cbc78984890a357418544a040f5f3755a2716f07f4cac4";
constexpr std::string_view kSig2048 =
    "2430775e63a4fafe0e20ab3f5b0c74d5ebf123b5463b1f4d73743453d92d814ab4c9cff4af66e9b66755e068"
    "88028af17701edc06254a460fe1193465ad635ba42bb7fbca900bd587ea9e176f7735d536f5812e16ab50e97"
    "e49a6537c4106c87464733b49975ce63c99e42053b00907627248fd13cb96896b15a5fe95f6ecf3ecd59f402"
    "68e4d13101af3d6a0332364ca7304dba5db94707e4598e051a8d557f8e5427da57d410866dfdea36e1f3a83a"
    "2292a61f5bc830415ed852d5d48b61f199d108c877ed0e0622c29b1b8443225f3093f28ec9fa82449ed4ddea"
    "4b4964f1547688a0e4c34df8d91d99fc7213a6e0c23cc7ed592f4ee262e2dcaa4957cb1a";
constexpr std::string_view kSig1024 =
    "628eefe8c5e47d636d3ac51dd2fb61b487db935b664bf8f0bb1f6ed2a6db677d9b1138d5782cf86a620fd1c3"
    "ef9ddf75b6387bad47943aa97d87f320da1244786bab39d2294d0030f4153e02251e004dfbe2095043161"
    "3c88d9c00a03ddfbcde00f9c7d5e481b0a98ea61500f055cb05a855fcc841a75c1410e3b700a31a65eb";

TEST(Crypto, RsaWithoutPaddingFromDer) {
    const auto der = hex(kDer1024);
    auto key = RsaPublicKey::from_der(der.data(), der.size());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bits(), 1024u);
    EXPECT_EQ(key->size(), 128u);
    const auto block = raw_block();
    uint8_t out[128];
    // Without padding there is no random part, so the same block and key give the same output each
    // time and a fixed answer can be compared. The call reads and writes size() bytes, 128 here,
    // which both buffers hold exactly.
    ASSERT_EQ(key->encrypt_raw(block.data(), out), 0);
    EXPECT_EQ(to_hex(out, sizeof out), kRawCipher1024);

    // The PEM form is the same key.
    auto same = RsaPublicKey::from_pem(kPem1024);
    ASSERT_TRUE(same);
    // Wiped so that the first key's result cannot pass for the second's.
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(same->encrypt_raw(block.data(), out), 0);
    EXPECT_EQ(to_hex(out, sizeof out), kRawCipher1024);
}

TEST(Crypto, RsaKeyReadingRefusesDamage) {
    const auto der = hex(kDer1024);
    // The structure states its own length, which the input no longer reaches, so parsing itself
    // fails.
    EXPECT_FALSE(RsaPublicKey::from_der(der.data(), der.size() - 1));  // cut short
    auto longer = der;
    longer.push_back(0);
    // Here parsing succeeds on the original bytes; the refusal comes from from_der comparing where
    // the parser stopped with the end of the input.
    EXPECT_FALSE(RsaPublicKey::from_der(longer.data(), longer.size()));  // trailing bytes
    auto other_alg = der;
    // Flipping one bit leaves every length in the structure intact, so the refusal is due to the
    // algorithm and not to broken framing.
    other_alg[15] ^= 1;  // the rsaEncryption OID's last byte
    EXPECT_FALSE(RsaPublicKey::from_der(other_alg.data(), other_alg.size()));
    EXPECT_FALSE(RsaPublicKey::from_der(der.data(), 0));
    EXPECT_FALSE(RsaPublicKey::from_pem("no key here"));
    std::string torn(kPem2048);
    // The base64 body stays complete; only the closing line goes, which the PEM reader needs to
    // accept the block.
    torn.erase(torn.find("-----END"));
    EXPECT_FALSE(RsaPublicKey::from_pem(torn));
}

TEST(Crypto, RsaPkcs1Sha256Verification) {
    auto key = RsaPublicKey::from_pem(kPem2048);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bits(), 2048u);
    Sha256 h;
    uint8_t digest[32];
    ASSERT_EQ(h.update(kMessage.data(), kMessage.size()), 0);
    ASSERT_EQ(h.finish(digest), 0);
    // Stops the test if the hash is wrong, so that a hashing fault does not show up below as a
    // failed signature.
    ASSERT_EQ(to_hex(digest, 32), kDigest);
    auto sig = hex(kSig2048);
    EXPECT_EQ(key->verify_sha256(digest, sig.data(), sig.size()), 0);

    // A changed signature, a changed digest, a cut signature: no.
    auto bad = sig;
    // Flips one bit in a copy; sig itself must stay valid because the checks with a changed digest
    // and a cut length still use it.
    bad[100] ^= 0x10;
    EXPECT_EQ(key->verify_sha256(digest, bad.data(), bad.size()), -1);
    uint8_t other[32];
    std::memcpy(other, digest, 32);
    other[0] ^= 1;
    EXPECT_EQ(key->verify_sha256(other, sig.data(), sig.size()), -1);
    EXPECT_EQ(key->verify_sha256(digest, sig.data(), sig.size() - 1), -1);
}

// Digest and signature belong together, so the -1 can be put down to the key's size: verify_sha256
// turns away keys under 2048 bits before it asks the library.
TEST(Crypto, SignatureByA1024BitKeyIsRefused) {
    auto key = RsaPublicKey::from_pem(kPem1024);
    ASSERT_TRUE(key);
    const auto digest = hex(kDigest);
    const auto sig = hex(kSig1024);  // a true signature, by too weak a key
    EXPECT_EQ(key->verify_sha256(digest.data(), sig.data(), sig.size()), -1);
}

TEST(Crypto, CleanseZeroes) {
    uint8_t secret[40];
    // A non-zero fill, so that any zero found afterwards must have been written by cleanse().
    std::memset(secret, 0xa5, sizeof secret);
    cleanse(secret, sizeof secret);
    for (uint8_t b : secret) EXPECT_EQ(b, 0);
}

}  // namespace
}  // namespace plat::crypto
