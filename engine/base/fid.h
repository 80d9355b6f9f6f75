// Object identifiers. Pure functions; thread-safe.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace pm {

inline constexpr uint8_t kTypeBlob = 0x00;
inline constexpr uint8_t kTypeFile = 0x20;
inline constexpr uint8_t kTypeCommit = 0x40;
inline constexpr uint8_t kTypeTree = 0x80;

// Bytes 0-6: size (little-endian, 56 bits); byte 7: type; bytes 8-23: digest.
// Ordered by plain byte comparison, byte 0 first.
struct FID {
    std::array<uint8_t, 24> b{};

    uint64_t size() const;
    uint8_t type() const { return b[7]; }
    const uint8_t* digest() const { return b.data() + 8; }
    // Null: the 56 size bits are zero, whatever the other bytes hold.
    bool is_null() const { return size() == 0; }

    friend auto operator<=>(const FID&, const FID&) = default;
    friend bool operator==(const FID&, const FID&) = default;
};
static_assert(sizeof(FID) == 24);

inline constexpr FID kZeroFid{};
FID pending_fid();

FID fid_make(uint32_t size_low, uint32_t size_high, const uint8_t digest[16], uint8_t type);

// The identifier of a content (length >= 1); nothing for an empty buffer.
// The content's 64 KiB windows are hashed many at a time (md5_many), so a
// content of a few windows and more costs a fraction of a serial MD5.
std::optional<FID> calc_fid(const void* data, size_t length, uint8_t type);
// The identifiers of many contents at once: out[i] is what calc_fid gives
// contents[i] (data, length) with this type; nothing for an empty one. Only
// the first min(contents.size(), out.size()) are done. A content of up to
// 64 KiB is one window (its bytes, then zeros up to 64 KiB) whatever its
// size, so one of 100 bytes costs as much as one of 64 KiB; here as many
// such windows as the vector unit has lanes (up to 64) are hashed side by
// side, which is what makes many small files cheap. Larger contents go through calc_fid one by one.
// The contents are only read, and only during the call.
void calc_fids(std::span<const std::pair<const void*, size_t>> contents, uint8_t type,
               std::span<std::optional<FID>> out);

// 48 letters and a terminating zero into out (at least 49 bytes); returns out.
char* fid_to_text(const FID& fid, char* out);
std::string fid_text(const FID& fid);
// Exactly 48 letters from the start of the text ('a'..'p' accepted);
// characters after them are not looked at.
std::optional<FID> fid_from_text(std::string_view text);
std::optional<FID> fid_from_text(std::u16string_view text);

// "BLOB", "FILE", "COMMIT", "TREE"; null after reporting "bad flag".
const char* fid_type_name(uint8_t flag);

// "objects/XY/<48 letters>" relative to the repository folder.
std::u16string fid_object_path(const FID& fid);

}  // namespace pm
