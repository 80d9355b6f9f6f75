// Small text codecs: letter-hex (two letters 'A'..'P' per byte, the form of
// object names and of the host's folder on a device), hexadecimal decoding,
// and the byte-size text. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pm {

// Two letters per byte and a terminating zero; the letter count, or -1 when
// out_size < 2n + 1.
int letters_encode(const void* bytes, size_t n, char* out, size_t out_size);
// Letter pairs ('a'..'p' folded to upper case) into up to n bytes: n when n
// bytes were read; at an early end of text the bytes so far; -1 for any other
// character or a text ending inside a pair.
int letters_decode(std::string_view text, void* out, size_t n);
int letters_decode(std::u16string_view text, void* out, size_t n);
// Hex digit pairs into up to n bytes: the byte count when the text ends on a
// pair boundary (0 for an empty text); -1 when text remains after n bytes,
// for an odd length or a character that is not a hex digit.
int hex_decode(std::string_view text, void* out, size_t n);

// "1.50G", "12.00M", "3.25K" or the plain count (also for negative counts).
std::u16string format_size(int64_t bytes);

}  // namespace pm
