// Conversions between the engine's UTF-16 texts and the host's 8-bit texts.
//
// Host file names are arbitrary bytes, so the conversion must round-trip every
// name the file system can hand us: bytes that are not valid UTF-8 become the
// lone surrogates U+DC80..U+DCFF on the way in and the same bytes on the way
// out. Any other lone surrogate is written in its 3-byte form. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace plat {

std::string narrow(std::u16string_view text);
std::u16string widen(std::string_view text);

}  // namespace plat
