// The one-pass seal and open against the two passes they replace (MD5 of
// header and block, then AES-256-CBC), on both paths, for block sizes on
// every side of MD5's 64-byte blocks, where the interleaving changes shape.
#include "engine/store/seal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "engine/base/digest.h"
#include "engine/store/crypto.h"
#include "engine/store/keys.h"

namespace pm {
namespace {

constexpr size_t kNone = SIZE_MAX;

struct Sample {
    std::vector<uint8_t> block;  // the content, its last 16 bytes free
    uint8_t header[16], key[32], iv[16];

    Sample(size_t p, uint32_t seed) : block(p) {
        std::mt19937 rng(seed);
        auto fill = [&](uint8_t* d, size_t n) {
            for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(rng());
        };
        fill(block.data(), p);
        fill(header, 16);
        fill(key, 32);
        fill(iv, 16);
    }

    // The block as the object file holds it, sealed the way it always was.
    std::vector<uint8_t> reference() const {
        std::vector<uint8_t> b = block;
        size_t p = b.size();
        uint8_t check[16];
        std::memcpy(b.data() + p - 16, kKeyFileTag, 16);
        md5_2(header, 16, b.data(), p, check);
        std::memcpy(b.data() + p - 16, check, 16);
        EXPECT_EQ(aes_cbc(true, key, 32, iv, b.data(), p), 0);
        return b;
    }

    // What opening gives back: the content and the tag after it.
    std::vector<uint8_t> opened() const {
        std::vector<uint8_t> b = block;
        std::memcpy(b.data() + b.size() - 16, kKeyFileTag, 16);
        return b;
    }
};

// Every residue of the stream (16-byte header + block) modulo 64 with the
// first MD5 block, the interleaved ones and the padding block in each
// arrangement, then sizes far from the start.
std::vector<size_t> block_sizes() {
    std::vector<size_t> sizes;
    for (size_t p = 16; p <= 640; p += 16) sizes.push_back(p);
    for (size_t p :
         std::initializer_list<size_t>{4064, 4080, 4096, 4112, 4128, 4144, 65552, (2u << 20) + 16})
        sizes.push_back(p);
    return sizes;
}

class Seal : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        seal_force_portable(GetParam());
        if (!GetParam() && !seal_one_pass())
            GTEST_SKIP() << "no AES-NI: only the portable path runs here";
    }
    void TearDown() override { seal_force_portable(false); }
};

TEST_P(Seal, SealsAndOpensAsTheTwoPassesDo) {
    for (size_t p : block_sizes()) {
        SCOPED_TRACE(testing::Message() << "block of " << p);
        Sample s(p, static_cast<uint32_t>(p));
        std::vector<uint8_t> b = s.block;
        ASSERT_TRUE(seal_block(s.header, b.data(), p, s.key, s.iv));
        ASSERT_TRUE(b == s.reference());
        ASSERT_TRUE(open_block(s.header, b.data(), p, s.key, s.iv));
        ASSERT_TRUE(b == s.opened());
    }
}

// Sealed on one path, opened on the other: a device written on one machine
// is read on another.
TEST_P(Seal, OpensWhatTheOtherPathSealed) {
    for (size_t p : {size_t{16}, size_t{112}, size_t{4096 + 48}}) {
        Sample s(p, 7);
        std::vector<uint8_t> b = s.block;
        seal_force_portable(!GetParam());
        ASSERT_TRUE(seal_block(s.header, b.data(), p, s.key, s.iv));
        seal_force_portable(GetParam());
        EXPECT_TRUE(open_block(s.header, b.data(), p, s.key, s.iv)) << p;
        EXPECT_TRUE(b == s.opened()) << p;
    }
}

TEST_P(Seal, DamageFailsTheCheck) {
    struct Case {
        const char* what;
        size_t p;
        size_t at;  // byte of the sealed block flipped; npos: something else is wrong
        int other;  // 1: another header byte 5, 2: another key, 3: another IV
    } cases[] = {
        {"first byte", 16, 0, 0},
        {"first byte", 4096, 0, 0},
        {"middle", 4096, 2050, 0},
        {"last unit, first byte", 4096, 4096 - 16, 0},
        {"last byte", 4096, 4095, 0},
        {"last byte of the single unit", 16, 15, 0},
        {"unit before the last", 4096, 4096 - 17, 0},
        {"middle of a large block", 65536 + 16, 30000, 0},
        {"header", 4096, kNone, 1},
        {"key", 4096, kNone, 2},
        {"IV", 4096, kNone, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " of " << c.p);
        Sample s(c.p, 11);
        std::vector<uint8_t> b = s.block;
        ASSERT_TRUE(seal_block(s.header, b.data(), c.p, s.key, s.iv));
        if (c.at != kNone) b[c.at] ^= 0x20;
        if (c.other == 1) s.header[5] ^= 1;
        if (c.other == 2) s.key[31] ^= 1;
        if (c.other == 3) s.iv[0] ^= 1;
        EXPECT_FALSE(open_block(s.header, b.data(), c.p, s.key, s.iv));
    }
}

TEST_P(Seal, RefusesBlocksOfNoWholeUnits) {
    Sample s(64, 3);
    for (size_t p : {size_t{0}, size_t{8}, size_t{17}, size_t{63}}) {
        std::vector<uint8_t> b = s.block;
        EXPECT_FALSE(seal_block(s.header, b.data(), p, s.key, s.iv)) << p;
        EXPECT_FALSE(open_block(s.header, b.data(), p, s.key, s.iv)) << p;
        EXPECT_TRUE(b == s.block) << p;
    }
}

// Many blocks of every size opened at once, some damaged (a flipped unit,
// a wrong key): each gives what open_block gives it alone.
TEST(OpenBlocks, EachAsOpenedAlone) {
    std::vector<Sample> samples;
    std::vector<std::vector<uint8_t>> sealed;
    uint32_t seed = 7;
    for (size_t p : block_sizes()) {
        samples.emplace_back(p, seed++);
        sealed.push_back(samples.back().reference());
    }
    sealed[3][5] ^= 1;
    sealed[40][sealed[40].size() - 1] ^= 0x80;
    samples[41].key[0] ^= 1;
    std::vector<OpenJob> jobs;
    for (size_t i = 0; i < samples.size(); ++i)
        jobs.push_back(OpenJob{samples[i].header, sealed[i].data(), sealed[i].size(),
                               samples[i].key, samples[i].iv});
    open_blocks(jobs);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i << " of " << sealed[i].size());
        bool damaged = i == 3 || i == 40 || i == 41;
        EXPECT_EQ(jobs[i].ok, !damaged);
        if (!damaged) EXPECT_EQ(sealed[i], samples[i].opened());
    }
    std::vector<OpenJob> none;
    open_blocks(none);
}

INSTANTIATE_TEST_SUITE_P(Paths, Seal, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                             return i.param ? "Portable" : "OnePass";
                         });

}  // namespace
}  // namespace pm
