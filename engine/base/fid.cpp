#include "engine/base/fid.h"

#include <cstring>
#include <memory>
#include <openssl/evp.h>

#include "engine/base/codec.h"
#include "engine/base/error.h"

namespace pm {
namespace {

constexpr size_t kWindow = 65536;

size_t piece_length(uint64_t n) {
    if (n < (1u << 20)) return 1u << 16;
    if (n < (4u << 20)) return 1u << 17;
    if (n < (32u << 20)) return 1u << 19;
    if (n < (128u << 20)) return 1u << 20;
    if (n < (512u << 20)) return 2u << 20;
    uint64_t g = n >> 30;
    if (g < 2) return 4u << 20;
    if (g < 8) return 8u << 20;
    if (g < 32) return 32u << 20;
    if (g < 128) return 128u << 20;
    return 1u << 30;
}

// One reusable MD5 context per thread; fetching the algorithm once keeps
// each 64 KiB hash from paying for a lookup.
class Md5 {
public:
    Md5() : md_(EVP_MD_fetch(nullptr, "MD5", nullptr)), ctx_(EVP_MD_CTX_new()) {}
    ~Md5() {
        EVP_MD_CTX_free(ctx_);
        EVP_MD_free(md_);
    }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void hash(const void* data, size_t n, uint8_t out[16]) {
        unsigned int len = 16;
        EVP_DigestInit_ex(ctx_, md_, nullptr);
        EVP_DigestUpdate(ctx_, data, n);
        EVP_DigestFinal_ex(ctx_, out, &len);
    }

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

Md5& thread_md5() {
    thread_local Md5 md5;
    return md5;
}

template <typename Ch>
std::optional<FID> parse_letters(std::basic_string_view<Ch> text) {
    FID f;
    if (text.size() < 48 || letters_decode(text.substr(0, 48), f.b.data(), 24) != 24) return std::nullopt;
    return f;
}

}  // namespace

uint64_t FID::size() const {
    uint64_t s = 0;
    for (int i = 6; i >= 0; --i) s = s << 8 | b[static_cast<size_t>(i)];
    return s;
}

FID pending_fid() {
    FID f;
    f.b.fill(0xFF);
    return f;
}

FID fid_make(uint32_t size_low, uint32_t size_high, const uint8_t digest[16], uint8_t type) {
    FID f;
    for (int i = 0; i < 4; ++i) f.b[static_cast<size_t>(i)] = static_cast<uint8_t>(size_low >> (8 * i));
    for (int i = 0; i < 3; ++i) f.b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(size_high >> (8 * i));
    f.b[7] = type;
    std::memcpy(f.b.data() + 8, digest, 16);
    return f;
}

std::optional<FID> calc_fid(const void* data, size_t length, uint8_t type) {
    if (length < 1 || length >= (uint64_t{1} << 56)) return std::nullopt;
    const auto* p = static_cast<const uint8_t*>(data);
    Md5& md5 = thread_md5();
    const size_t piece = piece_length(length);
    const size_t pieces = (length - 1) / piece + 1;
    auto digests = std::make_unique<uint8_t[]>(16 * pieces);
    uint8_t state[32] = {};
    std::unique_ptr<uint8_t[]> window;  // built only for short chunks
    for (size_t i = 0; i < pieces; ++i) {
        size_t start = i * piece;
        size_t end = std::min(length, start + piece);
        const uint8_t* previous = nullptr;  // the full chunk the window holds
        for (size_t off = start; off < end; off += kWindow) {
            size_t n = std::min(kWindow, end - off);
            if (n == kWindow) {
                // A full chunk overwrites the whole window: hash it in place.
                md5.hash(p + off, kWindow, state + 16);
                previous = p + off;
            } else {
                // A short chunk: its bytes, then the tail of what the window
                // held (the piece's previous chunk, or zeros).
                if (!window) window = std::make_unique<uint8_t[]>(kWindow);
                if (previous)
                    std::memcpy(window.get() + n, previous + n, kWindow - n);
                else
                    std::memset(window.get() + n, 0, kWindow - n);
                std::memcpy(window.get(), p + off, n);
                md5.hash(window.get(), kWindow, state + 16);
            }
            md5.hash(state, 32, state);
        }
        std::memcpy(digests.get() + 16 * i, state, 16);
    }
    uint8_t digest[16];
    md5.hash(digests.get(), 16 * pieces, digest);
    return fid_make(static_cast<uint32_t>(length), static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32) & 0xFFFFFF,
                    digest, type);
}

void calc_fids(std::span<const std::pair<const void*, size_t>> contents, uint8_t type,
               std::span<std::optional<FID>> out) {
    for (size_t i = 0; i < contents.size(); ++i) out[i] = calc_fid(contents[i].first, contents[i].second, type);
}

char* fid_to_text(const FID& fid, char* out) {
    letters_encode(fid.b.data(), 24, out, 49);
    return out;
}

std::string fid_text(const FID& fid) {
    char buf[49];
    return fid_to_text(fid, buf);
}

std::optional<FID> fid_from_text(std::string_view text) { return parse_letters(text); }
std::optional<FID> fid_from_text(std::u16string_view text) { return parse_letters(text); }

const char* fid_type_name(uint8_t flag) {
    switch (flag) {
        case kTypeBlob: return "BLOB";
        case kTypeFile: return "FILE";
        case kTypeCommit: return "COMMIT";
        case kTypeTree: return "TREE";
        default: return error_null("bad flag");
    }
}

std::u16string fid_object_path(const FID& fid) {
    std::string text = fid_text(fid);
    std::u16string out = u"objects/";
    out += static_cast<char16_t>(text[46]);
    out += static_cast<char16_t>(text[47]);
    out += u'/';
    out.append(text.begin(), text.end());
    return out;
}

}  // namespace pm
