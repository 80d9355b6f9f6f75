// Every implementation of md5_many, forced in turn, against the system
// library's MD5 (OpenSSL, CNG) of the concatenated message.
#include "engine/base/md5_many.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace pm {
namespace {

struct Shape {
    size_t head_len;
    size_t body_len;
    size_t misalign = 0;  // bytes past a 64-byte boundary where head and body start
};

// Random bytes starting `misalign` bytes past a 64-byte boundary inside
// storage; null for none.
const uint8_t* random_bytes_at(size_t n, size_t misalign, std::vector<uint8_t>& storage,
                               std::mt19937& rng) {
    if (n == 0) return nullptr;
    storage.resize((n + misalign + 64 + 7) / 8 * 8);
    // xorshift from a random seed: megabytes of test data stay cheap in a
    // debug build.
    uint64_t x = uint64_t{rng()} << 32 | rng() | 1;
    for (size_t i = 0; i < storage.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&storage[i], &x, 8);
    }
    return storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64 + misalign;
}

// The digest the system's library gives the message laid out in one piece.
std::array<uint8_t, 16> reference(const Md5Job& j) {
    std::vector<uint8_t> whole(j.head, j.head + j.head_len);
    whole.insert(whole.end(), j.body, j.body + j.body_len);
    std::array<uint8_t, 16> out{};
    plat::crypto::md5(whole.data(), whole.size(), out.data());
    return out;
}

// Hashes the shapes, with random contents, in one md5_many_with call and
// checks each digest.
void check_batch(Md5Impl impl, const std::vector<Shape>& shapes, uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t count = shapes.size();
    std::vector<std::vector<uint8_t>> storage(2 * count);
    std::vector<std::array<uint8_t, 16>> outs(count);
    std::vector<Md5Job> jobs(count);
    for (size_t i = 0; i < count; ++i) {
        const Shape& s = shapes[i];
        outs[i].fill(0xEE);
        jobs[i] = {random_bytes_at(s.head_len, s.misalign, storage[2 * i], rng), s.head_len,
                   random_bytes_at(s.body_len, s.misalign, storage[2 * i + 1], rng), s.body_len,
                   outs[i].data()};
    }
    md5_many_with(impl, jobs);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(outs[i], reference(jobs[i]))
            << "job " << i << " of " << count << ": head " << shapes[i].head_len << ", body "
            << shapes[i].body_len << ", misaligned by " << shapes[i].misalign;
}

constexpr size_t kBodyLengths[] = {0,
                                   1,
                                   55,
                                   56,
                                   57,
                                   63,
                                   64,
                                   65,
                                   119,
                                   120,
                                   127,
                                   128,
                                   4095,
                                   65536,
                                   65537,
                                   65536 + 55,
                                   2 * 1024 * 1024 + 16};
constexpr size_t kHeadLengths[] = {0, 16, 63, 64, 100};

class Md5Many : public testing::TestWithParam<Md5Impl> {
  protected:
    void SetUp() override {
        if (!md5_impl_available(GetParam())) GTEST_SKIP() << "not on this processor";
    }
};

// Every head length with every body length, once each alone (the lane
// scheduler's scalar loop) and once all together in one mixed batch.
TEST_P(Md5Many, EveryLengthClassAloneAndMixed) {
    std::vector<Shape> all;
    for (size_t h : kHeadLengths)
        for (size_t b : kBodyLengths) all.push_back({h, b});
    for (const Shape& s : all) check_batch(GetParam(), {s}, 1);
    check_batch(GetParam(), all, 2);
}

// Batches around the lane counts: around each kernel width (a quarter,
// half, three quarters and all of the lanes), a lone job, a pair, and many
// mixed jobs whose lanes finish at different times.
TEST_P(Md5Many, BatchSizesAroundTheLaneCounts) {
    const size_t lanes = md5_impl_lanes(GetParam());
    std::vector<size_t> counts = {1, 2, 150};
    for (size_t quarters = 1; quarters <= 4; ++quarters) {
        const size_t width = std::max<size_t>(lanes * quarters / 4, 1);
        for (size_t count : {width - 1, width, width + 1})
            if (count > 2) counts.push_back(count);
    }
    std::mt19937 rng(7);
    for (size_t count : counts) {
        std::vector<Shape> shapes;
        for (size_t i = 0; i < count; ++i) {
            const size_t body = rng() % 3 == 0 ? rng() % 200000 : rng() % 300;
            shapes.push_back({kHeadLengths[rng() % std::size(kHeadLengths)], body, rng() % 64});
        }
        SCOPED_TRACE("batch of " + std::to_string(count));
        check_batch(GetParam(), shapes, static_cast<uint32_t>(count));
    }
}

// When few jobs remain, the scheduler gathers the survivors into the
// narrow kernel's lanes mid-message, and finishes the last ones on the
// scalar path.
TEST_P(Md5Many, LanesGatheredWhenFewRemain) {
    const size_t lanes = md5_impl_lanes(GetParam());
    // A staircase: lanes end one after the other while a job started late
    // still runs in a high lane, inside its body.
    std::vector<Shape> stairs;
    for (size_t i = 0; i < lanes; ++i) stairs.push_back({16, 64 * (1000 - 10 * i) + 7});
    stairs.push_back({16, 64 * (1000 - 10 * lanes) - 5});
    check_batch(GetParam(), stairs, 11);
    // Timed so that a survivor sits in its lane's own buffer (the block
    // straddling head and body) when it moves: two lanes hash 200 blocks,
    // the next ones 100, the last one 95 and then a job of 5 head blocks, a
    // straddling block, 3 body blocks and the tail.
    std::vector<Shape> timed(2, Shape{0, 12750});
    timed.resize(lanes - 1, Shape{0, 6350});
    timed.push_back({0, 6030});
    timed.push_back({330, 270});
    check_batch(GetParam(), timed, 12);
}

// Heads of many blocks read in place, then a body: the shape of a short
// content followed by zeros up to a window, and bodies at every offset
// from a 64-byte boundary.
TEST_P(Md5Many, LongHeadsAndUnalignedAddresses) {
    std::vector<Shape> shapes;
    for (size_t h : {size_t{1}, size_t{4096}, size_t{65535}, size_t{65536 - 64}, size_t{200003}})
        shapes.push_back({h, 65536 - h % 65536, h % 64});
    for (size_t m = 0; m < 64; m += 5) shapes.push_back({m, 1000 + m, m});
    check_batch(GetParam(), shapes, 3);
}

std::string impl_name(const testing::TestParamInfo<Md5Impl>& info) {
    static const char* const names[] = {"scalar", "avx2", "avx512"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Impl, Md5Many,
                         testing::Values(Md5Impl::scalar, Md5Impl::avx2, Md5Impl::avx512),
                         impl_name);

// The automatic choice: an implementation this processor has, right for a
// lone job and for a pair.
TEST(Md5ManyAuto, UsesAnAvailableImplementation) {
    EXPECT_TRUE(md5_impl_available(md5_impl_best()));
    std::vector<uint8_t> data(70000, 0x5A);
    std::array<uint8_t, 16> a{}, b{}, c{};
    Md5Job jobs[] = {{nullptr, 0, data.data(), data.size(), a.data()},
                     {data.data(), 16, data.data() + 16, 69984, b.data()}};
    md5_many(jobs);
    EXPECT_EQ(a, reference(jobs[0]));
    EXPECT_EQ(b, a);
    const Md5Job lone{data.data(), 100, data.data() + 100, 69900, c.data()};
    md5_many({&lone, 1});
    EXPECT_EQ(c, a);
}

}  // namespace
}  // namespace pm
