#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace plat {
namespace {

TEST(Unicode, RoundTripsTextAndArbitraryHostBytes) {
    EXPECT_EQ(widen("a\xe6\xb2\x9b\xf0\x9f\x98\x80"), u"a\u6c9b\U0001F600");
    EXPECT_EQ(narrow(u"a\u6c9b\U0001F600"), "a\xe6\xb2\x9b\xf0\x9f\x98\x80");
    // Names that are not UTF-8 (old Latin-1 or GBK file names) come back
    // byte for byte.
    for (std::string bytes :
         {std::string("caf\xe9"), std::string("\xc4\xe3\xba\xc3"), std::string("\xed\xa0\x80"),
          std::string("\xc0\xaf"), std::string("\xff\xfe\x80"), std::string("end\xe6\xb2")}) {
        std::u16string w = widen(bytes);
        EXPECT_EQ(narrow(w), bytes);
    }
    // A lone surrogate that is not an escaped byte still survives the trip
    // through 8-bit text as its 3-byte form.
    EXPECT_EQ(narrow(u"\xd800"), "\xed\xa0\x80");
}

}  // namespace
}  // namespace plat
