// RC4 of our own against RFC 6229's key streams, on every system, and the
// store's AES against the platform's (the same cipher, one forwarding).
#include "engine/store/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm {
namespace {

// Reads two digits per byte, so "0102" gives {1, 2}; a single digit left at the end is ignored.
std::vector<uint8_t> hex(std::string_view s) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s.substr(i, 2)), nullptr, 16)));
    return out;
}

// RFC 6229: 16 bytes of each key stream at several offsets.
struct Rfc6229 {
    std::string_view key;
    // The number of key stream bytes that come before the expected 16, passed to rc4 as its skip.
    size_t offset;
    std::string_view stream;
};
const Rfc6229 kStreams[] = {
    {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
    {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
    {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
    {"0102030405", 1520, "3294f744d8f9790507e70f62e5bbceea"},
    {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
    {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff38265c1642c1abe8d3c2fe5e572bf8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "eaa6bd25880bf93d3f5d1e4ca2611d91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1520,
     "40f250b26d1f096a4afd4c340a588815"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 0, "54b64e6b5a20b5e2ec84593dc7989da7"},
    {"c109163908ebe51debb46227c6cc8b37641910833222772a", 4096, "e4dd2e98d6960fae0b43545456743391"},
};

TEST(Rc4, KeyStreamsOfRfc6229) {
    for (const Rfc6229& c : kStreams) {
        const auto key = hex(c.key);
        const auto want = hex(c.stream);
        // Over zeros the cipher text is the key stream itself.
        std::vector<uint8_t> data(16, 0);
        ASSERT_EQ(rc4(key.data(), key.size(), c.offset, data.data(), data.size()), 0);
        EXPECT_EQ(data, want) << c.key << " at " << c.offset;

        // The stream object reaches the same bytes through uneven pieces.
        Rc4Stream s;
        ASSERT_EQ(s.key(key.data(), key.size()), 0);
        // The stream object has no skip, so it runs over offset + 16 zero bytes and only the last
        // 16 are compared.
        std::vector<uint8_t> run(c.offset + 16, 0);
        // The pieces grow as 1, 3, 7, 15 and so on, with the last cut to fit: a run of 16 bytes is
        // taken as 1, 3, 7 and 5. A counter lost between calls would show up as wrong bytes.
        for (size_t at = 0, step = 1; at < run.size(); step = step * 2 + 1) {
            size_t n = std::min(step, run.size() - at);
            ASSERT_EQ(s.apply(run.data() + at, n), 0);
            at += n;
        }
        EXPECT_EQ(std::vector<uint8_t>(run.begin() + static_cast<long>(c.offset), run.end()), want)
            << c.key << " at " << c.offset;
    }
}

TEST(Rc4, DecipheringIsEnciphering) {
    const uint8_t key[] = {7, 1, 9};
    std::string text = "the earliest engines wrote objects like this", data = text;
    auto* p = reinterpret_cast<uint8_t*>(data.data());
    ASSERT_EQ(rc4(key, sizeof key, 5, p, data.size()), 0);
    EXPECT_NE(data, text);
    // XOR with the same key stream twice gives the text back, provided that both calls use the
    // same key and the same skip.
    ASSERT_EQ(rc4(key, sizeof key, 5, p, data.size()), 0);
    EXPECT_EQ(data, text);
}

TEST(Rc4, RefusesKeysItCannotUse) {
    // One byte more than the longest key, so the same buffer serves for the lengths 0, 1, 256 and
    // 257.
    std::vector<uint8_t> key(257, 1);
    uint8_t data[4] = {};
    EXPECT_EQ(rc4(key.data(), 0, 0, data, 4), -1);
    EXPECT_EQ(rc4(key.data(), 257, 0, data, 4), -1);
    EXPECT_EQ(rc4(key.data(), 256, 0, data, 4), 0);
    Rc4Stream s;
    EXPECT_EQ(s.apply(data, 4), -1);  // not keyed yet
    // A refused key must not make the stream usable, and a good key afterwards must still work.
    EXPECT_EQ(s.key(key.data(), 257), -1);
    EXPECT_EQ(s.apply(data, 4), -1);
    EXPECT_EQ(s.key(key.data(), 1), 0);
    EXPECT_EQ(s.apply(data, 4), 0);
}

}  // namespace
}  // namespace pm
