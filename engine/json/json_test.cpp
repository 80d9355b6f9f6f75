/*
 * Checks the JSON dialect from building and writing values through parsing them back to reading
 * members by key. Most expectations compare exact text or exact error codes, so a change in
 * spacing, escaping or the order of checks in the reader shows up here. Two helpers wrap the
 * parser, one for text that must be accepted and one for text that must fail without a value. A
 * random test adds that whatever the reader accepts can be written, parsed and written again with
 * the same result.
 */
#include "engine/json/json.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/json/json_get.h"

namespace pm::json {
namespace {

// `err` starts at -1 so that a parser which never sets it can't pass for success. The expectation
// does not stop the test, so after a failure the caller goes on with an empty Ref.
Ref must_parse(std::string_view text) {
    int err = -1;
    Ref v = parse(text, &err);
    EXPECT_EQ(err, kSuccess) << text << ": " << parse_error_text(err);
    return v;
}

// Returns the code for the caller to compare and itself checks that no partial value comes back
// with it.
int parse_error(std::string_view text) {
    int err = -1;
    Ref v = parse(text, &err);
    EXPECT_FALSE(v) << text;
    return err;
}

TEST(JsonWriter, WritesTheDialectsSpacingAndEscapes) {
    Ref cmd = object();
    object_add(cmd.get(), "cmdid", integer(5));
    object_add(cmd.get(), "root", wstring(u"/E/"));
    unsigned char fid[24];
    // The multiples of 11 run from 0 to 253, so they fit a byte and cover pairs with a leading
    // zero, such as 0b, as well as letters.
    for (int i = 0; i < 24; ++i) fid[i] = static_cast<unsigned char>(i * 11);
    object_add(cmd.get(), "fid", bytes(fid, 24));
    EXPECT_EQ(write(cmd.get()),
              "{ \"cmdid\": 5, \"root\": L\"\\w002f\\w0045\\w002f\", \"fid\": "
              "\"000b16212c37424d58636e79848f9aa5b0bbc6d1dce7f2fd\" }");

    EXPECT_EQ(write(object().get()), "{ }");
    EXPECT_EQ(write(array().get()), "[ ]");
    EXPECT_EQ(write(wstring(u"").get()), "L\"\"");
    // A null pointer is written as null, which is also how the empty Ref in the array below comes
    // out.
    EXPECT_EQ(write(nullptr), "null");

    Ref arr = array();
    array_append(arr.get(), integer(1));
    array_append(arr.get(), Ref());
    array_append(arr.get(), boolean(false));
    array_append(arr.get(), number(1.5));
    array_append(arr.get(), int64(-5000000000LL));
    EXPECT_EQ(write(arr.get()), "[ 1, null, false, 1.500000, -5000000000 ]");

    EXPECT_EQ(write(string("a\x1f\b\t\n\r\"\\/\xe4z").get()),
              "\"a\\u001f\\b\\t\\n\\r\\\"\\\\\\/\xe4z\"");
    // Every unit is escaped, printable or not, so wide text is pure ASCII.
    EXPECT_EQ(write(wstring(u"A\u4e2d\xffff").get()), "L\"\\w0041\\w4e2d\\wffff\"");
}

// The first "code" is dropped rather than overwritten in place, so x now comes first.
TEST(JsonWriter, AddingAKeyAgainMovesItToTheEnd) {
    Ref o = object();
    object_add(o.get(), "code", integer(1));
    object_add(o.get(), "x", integer(2));
    object_add(o.get(), "code", integer(3));
    EXPECT_EQ(write(o.get()), "{ \"x\": 2, \"code\": 3 }");
    EXPECT_EQ(as_int(object_get(o.get(), "code").get()), 3);
    EXPECT_EQ(to_text(o.get()), "{ \"x\": 2, \"code\": 3 }");
}

// object_get returns a counted reference, while array_at returns a bare pointer that is valid only
// as long as something else holds the value.
TEST(JsonRefs, LookupsShareAndArrayIndexingLends) {
    Ref o = object();
    Ref inner = string("v");
    Value* raw = inner.get();
    object_add(o.get(), "k", std::move(inner));
    // Moving the Ref into the object hands its count over, so there is still one owner.
    EXPECT_EQ(raw->refs.load(), 1);
    {
        Ref got = object_get(o.get(), "k");
        EXPECT_EQ(raw->refs.load(), 2);
    }
    EXPECT_EQ(raw->refs.load(), 1);
    Ref a = array();
    array_append(a.get(), Ref::share(raw));
    EXPECT_EQ(array_at(a.get(), 0), raw);
    // The two owners are the object and the array; the pointer array_at returned added nothing.
    EXPECT_EQ(raw->refs.load(), 2);
    EXPECT_EQ(array_at(a.get(), 1), nullptr);
}

// The text has to be exactly what the writer would produce, with its spacing, six decimals and
// escaped slashes, or the comparison fails although the value is right.
TEST(JsonReader, RoundTripsWhatTheWriterWrites) {
    const char* text =
        "{ \"a\": [ 1, -2147483646, 2147483648, 1.250000, true, false, null ], \"b\": { }, "
        "\"c\": L\"\\w002f\\w0045\\w002f\", \"d\": \"x\\\\y\\/z\\u0001\" }";
    Ref v = must_parse(text);
    EXPECT_EQ(write(v.get()), text);
}

// The rows sit on both edges of the int32 range and also fix the conversions: as_int gives 0 for
// these int64 values, doubles are cut toward zero (-1.5 gives -1), digits in a string are read as
// a number, and true counts as 1.
TEST(JsonReader, SplitsIntegersIntoIntAndInt64) {
    struct Case {
        const char* text;
        Kind kind;
        int32_t as32;
        int64_t as64;
    } cases[] = {
        {"2147483647", Kind::int32, 2147483647, 2147483647},
        {"-2147483646", Kind::int32, -2147483646, -2147483646},
        {"-2147483647", Kind::int64, 0, -2147483647},
        {"-2147483648", Kind::int64, 0, -2147483648LL},
        {"2147483648", Kind::int64, 0, 2147483648LL},
        {"1e3", Kind::dbl, 1000, 1000},
        {"1.5", Kind::dbl, 1, 1},
        {"-1.5", Kind::dbl, -1, -1},
        {"\"42\"", Kind::string, 42, 42},
        {"\"x\"", Kind::string, 0, 0},
        {"true", Kind::boolean, 1, 1},
    };
    for (const Case& c : cases) {
        Ref v = must_parse(c.text);
        EXPECT_EQ(kind_of(v.get()), c.kind) << c.text;
        EXPECT_EQ(as_int(v.get()), c.as32) << c.text;
        EXPECT_EQ(as_int64(v.get()), c.as64) << c.text;
    }
}

TEST(JsonReader, AcceptsCommentsQuotesAndAnyCaseKeywords) {
    Ref v = must_parse("/* c */ { 'k' : TRUE, // line\n \"n\": NuLL, \"f\": False } // end");
    EXPECT_TRUE(as_bool(object_get(v.get(), "k").get()));
    EXPECT_EQ(kind_of(object_get(v.get(), "n").get()), Kind::null);
    // The null member still counts, so a key with null differs from a missing key.
    EXPECT_EQ(members(v.get()).size(), 3u);
    // \u escapes become UTF-8; a file's trailing zero byte ends the text.
    Ref s = must_parse(std::string_view("\"\\u00e4\\u4e2d\"\0garbage", 22));
    // The length 22 above covers 14 characters of JSON, the zero byte and the 7 letters behind it;
    // without it the string_view would stop at the zero and the cut would go untested.
    EXPECT_EQ(*as_string(s.get()), "\xc3\xa4\xe4\xb8\xad");
}

// Several rows depend on which check comes first. "[ 1 /x ]" reports the comment, not the missing
// comma, because space is skipped before the separator is read, and "L"\w00" reports the end of
// data because the text stops before a wrong digit is seen.
TEST(JsonReader, ReportsEveryErrorWithItsCode) {
    struct Case {
        const char* text;
        int err;
    } cases[] = {
        {"", kEndOfData},
        {"{ \"a\": 1", kEndOfData},
        {"\"abc", kEndOfData},
        {"/* open", kEndOfData},
        {"tru", kEndOfData},
        {"x", kUnexpectedChar},
        {"1 2", kUnexpectedChar},
        {"[ 1, , 2 ]", kUnexpectedChar},
        {"nul!", kNullExpected},
        {"trUx", kBooleanExpected},
        {"fals3", kBooleanExpected},
        {"-", kNumberExpected},
        {"1-2", kNumberExpected},
        {"1e", kNumberExpected},
        {"1.2.3", kNumberExpected},
        {"99999999999999999999", kNumberExpected},
        {"[ 1 2 ]", kArraySeparator},
        {"{ a: 1 }", kPropertyName},
        {"{ \"a\": 1, }", kPropertyName},
        {"{ \"a\" 1 }", kPropertySeparator},
        {"{ \"a\": 1 \"b\": 2 }", kValueSeparator},
        {"\"\\x\"", kInvalidString},
        {"\"\\u00E4\"", kInvalidString},
        {"L\"\\w004A\"", kInvalidWideString},
        {"L\"A\"", kInvalidWideString},
        {"L'\\w0041'", kInvalidWideString},
        {"L\"\\x0041\"", kInvalidWideString},
        {"L\"\\w00", kEndOfData},
        {"/x", kExpectedComment},
        {"[ 1 /x ]", kExpectedComment},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.text), c.err) << c.text;
    // The strings are compared letter by letter, so the wording in the table can't be changed
    // alone.
    EXPECT_STREQ(parse_error_text(kDepth), "nesting to deep");
    EXPECT_STREQ(parse_error_text(kInvalidWideString), "invalid wchar_t-string sequence");
    EXPECT_STREQ(parse_error_text(kExpectedComment), "expected comment");
}

// The outermost bracket is at depth 0, so 31 levels reach depth 30 and the 32nd bracket, at depth
// 31, is refused.
TEST(JsonReader, LimitsNestingTo31Levels) {
    std::string ok = std::string(31, '[') + std::string(31, ']');
    must_parse(ok);
    std::string deep = std::string(32, '[') + std::string(32, ']');
    EXPECT_EQ(parse_error(deep), kDepth);
    // A deeply nested attack is refused at once, without recursing.
    EXPECT_EQ(parse_error(std::string(1000000, '{')), kPropertyName);
    // Arrays do descend, unlike the braces above, where the second character already fails as a
    // property name. The reader stops at the 32nd bracket and leaves the rest unread.
    EXPECT_EQ(parse_error(std::string(1000000, '[')), kDepth);
}

TEST(JsonReader, NeverReadsPastTheGivenLength) {
    // The bytes after the length are valid JSON; the reader must not see them.
    std::string text = "[ 1, 2 ]";
    // Five characters are "[ 1, ", so the text ends where the second element should begin.
    EXPECT_EQ(parse_error(std::string_view(text.data(), 5)), kEndOfData);
    // Random input of every length never crashes (run under the sanitizers).
    std::mt19937 rng(7);
    // Drawn from characters the dialect uses, so that more inputs get past the first character
    // than with random bytes.
    const std::string alphabet = "{}[]\"'L\\w0123456789abcdefABCDEF:,.+-e /*\ntrueflsn";
    for (int i = 0; i < 20000; ++i) {
        size_t len = rng() % 40;
        // Allocated at exactly `len` bytes, without a terminator, so that a sanitizer can notice a
        // read even one byte too far.
        auto buf = std::make_unique<char[]>(len);
        for (size_t k = 0; k < len; ++k) buf[k] = alphabet[rng() % alphabet.size()];
        int err;
        Ref v = parse(std::string_view(buf.get(), len), &err);
        EXPECT_TRUE(err >= kSuccess && err <= kExpectedComment && err != kContinue);
        if (err != kSuccess) {
            EXPECT_FALSE(v);
        }
        if (err == kSuccess) {
            // Compares written text, not the input: spacing, comments and quotes of the input are
            // gone after the first write, and from there the text must stay the same.
            Ref again = parse(write(v.get()), &err);
            EXPECT_EQ(err, kSuccess);
            EXPECT_EQ(write(again.get()), write(v.get()));
        }
    }
}

TEST(JsonBytes, ReadsExactlyNPairs) {
    unsigned char fid[24];
    for (int i = 0; i < 24; ++i) fid[i] = static_cast<unsigned char>(255 - i);
    Ref v = bytes(fid, 24);
    EXPECT_EQ(as_string(v.get())->size(), 48u);
    unsigned char back[24] = {};
    EXPECT_TRUE(as_bytes(v.get(), back, 24));
    EXPECT_EQ(0, memcmp(back, fid, 24));
    EXPECT_FALSE(as_bytes(v.get(), back, 16));  // the text does not end after 16 pairs
    // 47 digits leave the last pair incomplete.
    EXPECT_FALSE(as_bytes(string(std::string(47, 'a')).get(), back, 24));
    EXPECT_TRUE(as_bytes(string("ABcd").get(), back, 2));
    // The type decides: a wide string is refused even if all its characters are hex digits.
    EXPECT_FALSE(as_bytes(wstring(u"abcd").get(), back, 2));
    EXPECT_FALSE(as_bytes(string("zz").get(), back, 1));
}

TEST(JsonGetters, ReadMembersAndReportMissingKeys) {
    Ref o = must_parse(
        "{ \"i\": 7, \"big\": 5000000000, \"w\": L\"\\w0061\\w0062\\w0063\", \"n\": \"x\", "
        "\"b24\": \"" +
        std::string(48, 'a') + "\", \"b47\": \"" + std::string(47, 'a') + "\", \"b49\": \"" +
        std::string(49, 'a') + "\" }");
    int32_t i = 0;
    int64_t big = 0;
    EXPECT_EQ(json_get_int(o.get(), "i", &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(json_get_int64(o.get(), "big", &big), 0);
    EXPECT_EQ(big, 5000000000LL);
    EXPECT_EQ(json_get_wstr(o.get(), "w").value(), u"abc");
    // A size of 3 leaves two units, as the getter keeps one back.
    EXPECT_EQ(json_get_wstr(o.get(), "w", 3).value(), u"ab");
    // The key exists but holds a narrow string, so the result is an empty text and not an empty
    // optional.
    EXPECT_EQ(json_get_wstr(o.get(), "n").value(), u"");
    unsigned char out[24];
    EXPECT_EQ(json_get_bin(o.get(), "b24", out, 24), 0);
    // 24 bytes need 48 digits; this member is one short and the next one too long, and both must
    // fail.
    EXPECT_EQ(json_get_bin(o.get(), "b47", out, 24), -1);
    EXPECT_EQ(json_get_bin(o.get(), "b49", out, 24), -1);
    EXPECT_EQ(json_get_bin(o.get(), "w", out, 3), -1);

    // Capturing starts just before the two failing lookups, so the expected output holds one line
    // for each and nothing from the calls above.
    testing::internal::CaptureStderr();
    EXPECT_EQ(json_get_int(o.get(), "missing", &i), -1);
    EXPECT_FALSE(json_get_wstr(o.get(), "missing"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: key(missing) not found\nerror: key(missing) not found\n");
}

}  // namespace
}  // namespace pm::json
