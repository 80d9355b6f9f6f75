#include "engine/base/fid.h"

#include <gtest/gtest.h>

#include <vector>

namespace pm {
namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + (i >> 8) + (i >> 16) * 7);
    return v;
}

// Worked out by tests/vectors/fid_vectors.py, which follows the identifier's
// definition with Python's own MD5 and shares no code with the engine.
TEST(CalcFid, MatchesIndependentVectors) {
    struct Vector {
        size_t length;
        uint8_t type;
        const char* text;
    } vectors[] = {
        {1, 0x00, "ABAAAAAAAAAAAAAAOPOANDGJEJCENMKOMIIJAADELOGKPHLL"},
        {65536, 0x00, "AAAAABAAAAAAAAAADOKIDFNKCNDLENFIPPJOPOLHAJCIDCFE"},
        {65537, 0x20, "ABAAABAAAAAAAACAMPJHMHGFAHNBIIBEGHBBFHEGBNEHFBIB"},
        {1048576, 0x80, "AAAABAAAAAAAAAIAGFAKOGMFOJKIHGKENNHAPOAMOJFOGFGG"},
        // 128 KiB pieces; the last piece ends in a short chunk whose window
        // tail still holds the chunk before it.
        {1118576, 0x40, "HABBBBAAAAAAAAEADABMHCBFKGOPCJGFACNBBJCALHCDPCIN"},
        {300000, 0x00, "OAJDAEAAAAAAAAAAJPEDODFOBNLAMEHANMBJGCOMPPINPAKO"},
        // More windows than one batch of parallel hashes: the chain goes on
        // across batches, and a short chunk's window tail comes from a chunk
        // hashed in the batch before.
        {2197152, 0x00, "KAIGCBAAAAAAAAAAGNMLAPBEADKACJKLNBHFCFBCAHHNOEFK"},
        // 512 KiB pieces; the last piece is one short chunk over zeros.
        {5255225, 0x80, "DJDAFAAAAAAAAAIAOGELBJLIGHMCHJJBKLHONBHMEDHHGAHK"},
    };
    for (const Vector& v : vectors) {
        auto data = pattern(v.length);
        auto fid = calc_fid(data.data(), data.size(), v.type);
        ASSERT_TRUE(fid);
        EXPECT_EQ(fid_text(*fid), v.text) << v.length;
        EXPECT_EQ(fid->size(), v.length);
        EXPECT_EQ(fid->type(), v.type);
    }
}

TEST(CalcFid, TypeChangesOnlyByteSevenAndEmptyFails) {
    auto data = pattern(5000);
    auto blob = calc_fid(data.data(), data.size(), kTypeBlob);
    auto tree = calc_fid(data.data(), data.size(), kTypeTree);
    ASSERT_TRUE(blob && tree);
    for (size_t i = 0; i < 24; ++i)
        if (i != 7) {
            EXPECT_EQ(blob->b[i], tree->b[i]);
        }
    EXPECT_NE(blob->b[7], tree->b[7]);
    EXPECT_FALSE(calc_fid(data.data(), 0, kTypeBlob));
}

// Many contents at once give what each gives alone: one-window contents of
// every size class in batches larger than the lanes, larger and empty ones
// among them, and only as many answers as there are places for.
TEST(CalcFids, MatchesCalcFidForEachContent) {
    std::vector<size_t> lengths = {1, 0, 100, 65535, 65536, 65537, 300000, 55, 64};
    for (size_t i = 0; i < 70; ++i) lengths.push_back(1 + i * 937);
    auto data = pattern(400000);
    std::vector<std::pair<const void*, size_t>> contents;
    for (size_t i = 0; i < lengths.size(); ++i)
        contents.push_back({data.data() + i * 13, lengths[i]});
    std::vector<std::optional<FID>> out(contents.size());
    calc_fids(contents, kTypeFile, out);
    for (size_t i = 0; i < contents.size(); ++i)
        EXPECT_EQ(out[i], calc_fid(contents[i].first, contents[i].second, kTypeFile))
            << "length " << lengths[i];
    EXPECT_FALSE(out[1]);

    std::vector<std::optional<FID>> fewer(3);
    calc_fids(contents, kTypeBlob, fewer);
    EXPECT_EQ(fewer[2], calc_fid(data.data() + 26, 100, kTypeBlob));
}

TEST(FidText, RoundTripsAndAcceptsOnlyFortyEightLetters) {
    auto data = pattern(777);
    FID fid = *calc_fid(data.data(), data.size(), kTypeFile);
    std::string text = fid_text(fid);
    ASSERT_EQ(text.size(), 48u);
    EXPECT_EQ(fid_from_text(text), fid);
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    EXPECT_EQ(fid_from_text(lower), fid);
    EXPECT_EQ(fid_from_text(text + ".bak"), fid);
    EXPECT_EQ(fid_from_text(std::u16string(text.begin(), text.end())), fid);
    EXPECT_FALSE(fid_from_text(text.substr(0, 47)));
    EXPECT_FALSE(fid_from_text(text.substr(0, 46)));
    EXPECT_FALSE(fid_from_text("Q" + text.substr(1)));
    EXPECT_FALSE(fid_from_text(std::string_view("AB\0D", 4)));
    EXPECT_EQ(fid_object_path(fid), u"objects/" + std::u16string(text.end() - 2, text.end()) +
                                        u"/" + std::u16string(text.begin(), text.end()));
}

TEST(Fid, NullnessLooksOnlyAtTheSizeBits) {
    EXPECT_TRUE(kZeroFid.is_null());
    FID typed;
    typed.b[7] = kTypeTree;
    EXPECT_TRUE(typed.is_null());
    FID high;
    high.b[6] = 1;
    EXPECT_FALSE(high.is_null());
    EXPECT_EQ(high.size(), uint64_t{1} << 48);
    EXPECT_FALSE(pending_fid().is_null());
    uint8_t digest[16] = {9};
    FID made = fid_make(0x04030201, 0x00070605, digest, kTypeCommit);
    EXPECT_EQ(made.size(), 0x07060504030201u);
    EXPECT_EQ(made.type(), kTypeCommit);
    EXPECT_EQ(made.digest()[0], 9);
    // Ordering is plain byte order, byte 0 first.
    FID a, b;
    a.b[0] = 1;
    b.b[1] = 1;
    EXPECT_LT(b, a);
}

TEST(Fid, TypeNames) {
    EXPECT_STREQ(fid_type_name(kTypeBlob), "BLOB");
    EXPECT_STREQ(fid_type_name(kTypeFile), "FILE");
    EXPECT_STREQ(fid_type_name(kTypeCommit), "COMMIT");
    EXPECT_STREQ(fid_type_name(kTypeTree), "TREE");
    testing::internal::CaptureStderr();
    EXPECT_EQ(fid_type_name(0x10), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad flag\n");
}

}  // namespace
}  // namespace pm
