#include "engine/base/fid.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/codec.h"
#include "engine/base/error.h"
#include "engine/base/md5_many.h"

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

// The windows hashed together in one md5_many call: enough to fill the
// widest lanes, few enough that the digests stay on the stack.
constexpr size_t kBatch = 64;

// What a window holds past a short first chunk.
alignas(64) constexpr uint8_t kZeros[kWindow] = {};

// A window of n bytes at chunk (n <= kWindow): its bytes, then the tail of
// what the window held before (the piece's previous full chunk, or zeros).
// Nothing is copied: the short chunk is the head of the message and the
// tail its body.
Md5Job window_job(const uint8_t* chunk, size_t n, const uint8_t* previous, uint8_t* out) {
    if (n == kWindow) return {nullptr, 0, chunk, kWindow, out};
    return {chunk, n, previous ? previous + n : kZeros, kWindow - n, out};
}

void md5_one(const uint8_t* data, size_t n, uint8_t* out) {
    const Md5Job job{nullptr, 0, data, n, out};
    md5_many({&job, 1});
}

// One step of the chain: state = MD5(state || window digest).
void chain(uint8_t state[16], const uint8_t window_digest[16]) {
    uint8_t both[32];
    std::memcpy(both, state, 16);
    std::memcpy(both + 16, window_digest, 16);
    md5_one(both, 32, state);
}

FID make_fid(uint64_t length, const uint8_t digest[16], uint8_t type) {
    return fid_make(static_cast<uint32_t>(length), static_cast<uint32_t>(length >> 32) & 0xFFFFFF,
                    digest, type);
}

template <typename Ch>
std::optional<FID> parse_letters(std::basic_string_view<Ch> text) {
    FID f;
    if (text.size() < 48 || letters_decode(text.substr(0, 48), f.b.data(), 24) != 24)
        return std::nullopt;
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
    for (int i = 0; i < 4; ++i)
        f.b[static_cast<size_t>(i)] = static_cast<uint8_t>(size_low >> (8 * i));
    for (int i = 0; i < 3; ++i)
        f.b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(size_high >> (8 * i));
    f.b[7] = type;
    std::memcpy(f.b.data() + 8, digest, 16);
    return f;
}

std::optional<FID> calc_fid(const void* data, size_t length, uint8_t type) {
    if (length < 1 || length >= (uint64_t{1} << 56)) return std::nullopt;
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t piece = piece_length(length);
    const size_t pieces = (length - 1) / piece + 1;
    auto digests = std::make_unique<uint8_t[]>(16 * pieces);
    size_t digests_done = 0;
    // The windows' digests are independent of each other and come from
    // md5_many a batch at a time; only the chain that joins them is serial.
    uint8_t state[16] = {};
    Md5Job jobs[kBatch];
    uint8_t window_digests[kBatch][16];
    bool ends_piece[kBatch];
    size_t batched = 0;
    auto flush = [&] {
        md5_many({jobs, batched});
        for (size_t w = 0; w < batched; ++w) {
            chain(state, window_digests[w]);
            if (ends_piece[w]) std::memcpy(digests.get() + 16 * digests_done++, state, 16);
        }
        batched = 0;
    };
    for (size_t i = 0; i < pieces; ++i) {
        const size_t start = i * piece;
        const size_t end = std::min(length, start + piece);
        const uint8_t* previous = nullptr;  // the full chunk the window holds
        for (size_t off = start; off < end; off += kWindow) {
            const size_t n = std::min(kWindow, end - off);
            jobs[batched] = window_job(p + off, n, previous, window_digests[batched]);
            ends_piece[batched] = off + n == end;
            if (n == kWindow) previous = p + off;
            if (++batched == kBatch) flush();
        }
    }
    flush();
    uint8_t digest[16];
    md5_one(digests.get(), 16 * pieces, digest);
    return make_fid(length, digest, type);
}

void calc_fids(std::span<const std::pair<const void*, size_t>> contents, uint8_t type,
               std::span<std::optional<FID>> out) {
    const size_t count = std::min(contents.size(), out.size());
    const size_t batch = std::min(kBatch, std::max<size_t>(md5_impl_lanes(md5_impl_best()), 1));
    size_t next = 0;
    while (next < count) {
        // Gather up to a batch of one-window contents; larger ones (and
        // empty ones) are answered on their own as they come.
        size_t index[kBatch];
        Md5Job jobs[kBatch];
        uint8_t digests[kBatch][32];  // zeros, then the window's digest
        size_t batched = 0;
        for (; next < count && batched < batch; ++next) {
            const auto [data, length] = contents[next];
            if (length < 1 || length > kWindow) {
                out[next] = calc_fid(data, length, type);
                continue;
            }
            std::memset(digests[batched], 0, 16);
            jobs[batched] = window_job(static_cast<const uint8_t*>(data), length, nullptr,
                                       digests[batched] + 16);
            index[batched++] = next;
        }
        if (!batched) continue;
        // The window's digest, its one chain step, and the digest of the
        // one piece: three rounds of independent jobs.
        md5_many({jobs, batched});
        uint8_t chained[kBatch][16];
        for (size_t b = 0; b < batched; ++b) jobs[b] = {nullptr, 0, digests[b], 32, chained[b]};
        md5_many({jobs, batched});
        for (size_t b = 0; b < batched; ++b) jobs[b] = {nullptr, 0, chained[b], 16, digests[b]};
        md5_many({jobs, batched});
        for (size_t b = 0; b < batched; ++b)
            out[index[b]] = make_fid(contents[index[b]].second, digests[b], type);
    }
}

char* fid_to_text(const FID& fid, char* out) {
    letters_encode(fid.b.data(), 24, out, 49);
    return out;
}

std::string fid_text(const FID& fid) {
    char buf[49];
    return fid_to_text(fid, buf);
}

std::optional<FID> fid_from_text(std::string_view text) {
    return parse_letters(text);
}
std::optional<FID> fid_from_text(std::u16string_view text) {
    return parse_letters(text);
}

const char* fid_type_name(uint8_t flag) {
    switch (flag) {
        case kTypeBlob:
            return "BLOB";
        case kTypeFile:
            return "FILE";
        case kTypeCommit:
            return "COMMIT";
        case kTypeTree:
            return "TREE";
        default:
            return error_null("bad flag");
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
