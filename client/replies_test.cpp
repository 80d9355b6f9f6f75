// The readers of the engine's replies: a key the protocol gives as always
// present that is missing or of another kind refuses the whole reply; an
// optional one gets its default.
#include "client/replies.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/unicode.h"

namespace pm::client {
namespace {

// L'...' below stands for a wide string of the dialect.
std::string dialect(std::string text) {
    // Each round replaces one L'...' with the JSON text of a wide string, then searches again from
    // the start until none is left. That ends only because the written form does not itself
    // contain L followed by a single quote. For the same reason a plain quoted text in a case must
    // not end in a capital L: its closing quote would be taken for the start of a wide string.
    for (size_t at; (at = text.find("L'")) != std::string::npos;) {
        size_t end = text.find('\'', at + 2);
        text.replace(
            at, end + 1 - at,
            json::write(json::wstring(plat::widen(text.substr(at + 2, end - at - 2))).get()));
    }
    return text;
}

json::Ref parse(const std::string& text) {
    int error = 0;
    json::Ref v = json::parse(dialect(text), &error);
    // Checked here so that a typing error in a case shows up as a parse failure, not as a reader
    // that rightly refused the reply. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value.
    EXPECT_EQ(error, 0) << text;
    return v;
}

// A well-formed fid for the cases: 48 letters between double quotes, which dialect leaves alone.
// The cases with 'abcd' and 'zz' use texts that must be refused instead.
const std::string F = "\"" + std::string(48, 'a') + "\"";

TEST(Replies, MissingOrMistypedKeysRefuseTheReply) {
    using Reader = std::function<bool(const json::Value*)>;
    // The readers return different optional types, so each is wrapped to answer only whether it
    // gave a value. The reply:: prefix is needed because the local variables carry the same names
    // as the functions.
    const Reader status = [](auto v) { return reply::status(v).has_value(); };
    const Reader devices = [](auto v) { return reply::devices(v).has_value(); };
    const Reader versions = [](auto v) { return reply::versions(v).has_value(); };
    const Reader listing = [](auto v) { return reply::listing(v).has_value(); };
    const Reader lookup = [](auto v) { return reply::lookup(v).has_value(); };
    const Reader subscriptions = [](auto v) { return reply::subscriptions(v).has_value(); };
    const Reader restore = [](auto v) { return reply::restore(v).has_value(); };
    const Reader backup_now = [](auto v) { return reply::backup_now(v).has_value(); };
    const Reader skipped = [](auto v) { return reply::skipped(v).has_value(); };
    struct Case {
        // A reference to one of the wrappers above, which must therefore be declared before the
        // table and outlive it.
        const Reader& read;
        std::string text;
        // Tells whether the reader should accept the reply, not whether the engine reported
        // success: { 'code': -1 } is good for several readers.
        bool good;
    };
    // The two sizes shared by the device cases that test other keys; the cases about the sizes
    // themselves spell them out.
    const std::string device = "'volume_size': 100, 'free_size': 50";
    // For each reader, accepted replies come with variants that differ in a key missing, of
    // another kind or out of range, so a failure points to one rule. For example, a status code of
    // 4294967296 must be refused, though its low 32 bits are 0, and a summary without the L must
    // be refused because it is a narrow string. When a reader gains a required key, its good cases
    // need that key too, or they start to fail.
    const Case cases[] = {
        {status, "{ 'code': 0, 'summary': L'ready', 'pass': 3, 'devices': 9 }", true},
        {status,
         "{ 'code': 1, 'summary': L'busy', 'progress': 500, 'progress_message': L'50%', "
         "'file_processing': L'/C/a', 'bubble_message': L'done', 'pass': 0, 'devices': 9, "
         "'skipped': 2 }",
         true},
        {status, "{ 'summary': L'ready', 'pass': 3, 'devices': 9 }", false},
        {status, "{ 'code': 0, 'pass': 3, 'devices': 9 }", false},
        {status, "{ 'code': 0, 'summary': L'ready', 'devices': 9 }", false},
        {status, "{ 'code': 0, 'summary': L'ready', 'pass': 3 }", false},
        {status, "{ 'code': '0', 'summary': L'ready', 'pass': 3, 'devices': 9 }", false},
        {status, "{ 'code': 4294967296, 'summary': L'ready', 'pass': 3, 'devices': 9 }", false},
        {status, "{ 'code': 0, 'summary': 'ready', 'pass': 3, 'devices': 9 }", false},
        {status,
         "{ 'code': 0, 'summary': L'ready', 'pass': 3, 'devices': 9, 'progress_message': 5 }",
         false},
        {status, "{ 'code': 0, 'summary': L'ready', 'pass': 'x', 'devices': 9 }", false},
        {status, "{ 'code': 0, 'summary': L'ready', 'pass': 3, 'devices': 9, 'skipped': -1 }",
         false},
        {status, "[ ]", false},
        {devices, "[ ]", true},
        {devices, "[ { 'path': L'E:\\', 'has_passwd': 0, " + device + " } ]", true},
        {devices, "[ { 'path': L'E:\\', 'has_passwd': 1, " + device + ", 'skipped': 4 } ]", true},
        {devices, "{ }", false},
        {devices, "[ 5 ]", false},
        {devices, "[ { 'has_passwd': 0, " + device + " } ]", false},
        // The engine always sends has_passwd: without it a device is malformed.
        {devices, "[ { 'path': L'E:\\', " + device + " } ]", false},
        {devices, "[ { 'path': L'', 'has_passwd': 0, " + device + " } ]", false},
        {devices, "[ { 'path': L'/E/', 'has_passwd': 0, " + device + " } ]", false},
        {devices, "[ { 'path': L'e:\\', 'has_passwd': 0, " + device + " } ]", false},
        {devices, "[ { 'path': L'E:\\', 'has_passwd': true, " + device + " } ]", false},
        {devices, "[ { 'path': L'E:\\', 'has_passwd': 0, 'volume_size': 100 } ]", false},
        {devices, "[ { 'path': L'E:\\', 'has_passwd': 0, 'volume_size': '100', 'free_size': 50 } ]",
         false},
        {versions,
         "{ 'code': 0, 'commit': [ { 'date': 1700000000, 'tree_fid': " + F +
             ", 'commit_fid': " + F + " } ] }",
         true},
        {versions,
         "{ 'code': 0, 'commit': [ { 'date': -2147483648, 'tree_fid': " + F +
             ", 'commit_fid': " + F + " } ] }",
         true},
        {versions, "{ 'code': -1 }", true},
        {versions, "{ 'code': 0 }", false},
        {versions, "{ 'code': 0, 'commit': { } }", false},
        {versions,
         "{ 'code': 0, 'commit': [ { 'date': '1', 'tree_fid': " + F + ", 'commit_fid': " + F +
             " } ] }",
         false},
        {versions,
         "{ 'code': 0, 'commit': [ { 'date': 1, 'tree_fid': 'abcd', 'commit_fid': " + F + " } ] }",
         false},
        {versions, "{ 'code': 0, 'commit': [ { 'date': 1, 'tree_fid': " + F + " } ] }", false},
        {listing,
         "{ 'code': 0, 'tree': [ { 'fid': " + F +
             ", 'size': 5, 'mtime': 1, 'name': L'笔记.txt' } ] }",
         true},
        {listing, "{ 'code': -1 }", true},
        {listing,
         "{ 'code': 0, 'tree': [ { 'fid': " + F + ", 'size': 5, 'mtime': 1, 'name': 'a' } ] }",
         false},
        {listing, "{ 'code': 0, 'tree': [ { 'fid': " + F + ", 'mtime': 1, 'name': L'a' } ] }",
         false},
        {listing, "{ 'code': 0 }", false},
        {lookup, "{ }", true},
        {lookup, "{ 'fid': " + F + ", 'size': 3, 'mtime': 7 }", true},
        {lookup, "{ 'fid': " + F + ", 'size': 3 }", false},
        {lookup, "{ 'fid': 'zz', 'size': 3, 'mtime': 7 }", false},
        {lookup, "{ 'fid': " + F + ", 'size': '3', 'mtime': 7 }", false},
        {lookup, "[ ]", false},
        {subscriptions,
         "{ 'code': 0, 'subscriptions': [ { 'local_path': L'/C/d', 'device_path': L'/C/d', "
         "'date': 0, 'is_dir': 1 } ] }",
         true},
        {subscriptions, "{ 'code': -1 }", true},
        {subscriptions,
         "{ 'code': 0, 'subscriptions': [ { 'local_path': L'/C/d', 'device_path': L'/C/d', "
         "'date': 0 } ] }",
         false},
        {subscriptions,
         "{ 'code': 0, 'subscriptions': [ { 'local_path': L'/C/d', 'device_path': L'/C/d', "
         "'is_dir': 1 } ] }",
         false},
        {subscriptions,
         "{ 'code': 0, 'subscriptions': [ { 'local_path': '/C/d', 'device_path': L'/C/d', "
         "'date': 0, 'is_dir': 1 } ] }",
         false},
        {subscriptions, "{ 'code': 0, 'subscriptions': 3 }", false},
        {restore, "{ 'code': 0 }", true},
        {restore, "{ 'code': -1, 'failed': 3 }", true},
        {restore, "{ 'code': -1, 'failed': '3' }", false},
        {restore, "{ 'code': -1, 'failed': -2 }", false},
        {restore, "{ 'failed': 3 }", false},
        {backup_now, "{ 'code': 0, 'pass': 2 }", true},
        {backup_now, "{ 'code': -1 }", true},  // a full queue answers so
        {backup_now, "{ 'code': 0 }", false},
        {backup_now, "{ 'code': 0, 'pass': L'2' }", false},
        {skipped,
         "{ 'code': 0, 'count': 2, 'time': 5, 'skipped': [ { 'path': L'/C/a', 'reason': "
         "'symlink' }, { 'path': L'/C/b', 'reason': 'unreadable', 'error': 'Permission denied' "
         "} ] }",
         true},
        {skipped, "{ 'code': -1 }", true},
        {skipped, "{ 'code': 0, 'count': 0, 'skipped': [ ] }", false},
        {skipped, "{ 'code': 0, 'count': -1, 'time': 0, 'skipped': [ ] }", false},
        {skipped, "{ 'code': 0, 'count': 1, 'time': 0, 'skipped': [ { 'path': L'/C/a' } ] }",
         false},
        {skipped,
         "{ 'code': 0, 'count': 1, 'time': 0, 'skipped': [ { 'path': L'/C/a', 'reason': "
         "'unreadable', 'error': 5 } ] }",
         false},
    };
    for (const Case& c : cases) {
        // The named reference keeps the parsed tree alive while the reader works on the bare
        // pointer.
        json::Ref v = parse(c.text);
        // A mismatch does not stop the loop, and the printed text tells which case failed.
        EXPECT_EQ(c.read(v.get()), c.good) << c.text;
    }
}

TEST(Replies, OptionalKeysGetTheirDefaults) {
    // The parsed reply is a temporary that lasts until the end of this statement. The result can
    // be used afterwards because it holds its own strings and numbers, not pointers into the tree.
    auto s =
        reply::status(parse("{ 'code': 0, 'summary': L'ready', 'pass': 3, 'devices': 9 }").get());
    // Must be fatal: the lines below dereference the optional.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->passes, 3);
    EXPECT_EQ(s->devices, 9);
    EXPECT_EQ(s->skipped, 0);
    // These stay empty rather than 0 or an empty text, so a caller can tell an absent progress
    // from a progress of 0.
    EXPECT_FALSE(s->progress || s->progress_message || s->file || s->notice);

    auto d = reply::devices(
        parse("[ { 'path': L'F:\\', 'has_passwd': 1, 'volume_size': 9, 'free_size': 4 } ]").get());
    // The size is looked at only if there is a result, and element 0 only if the size is 1.
    ASSERT_TRUE(d && d->size() == 1);
    EXPECT_EQ((*d)[0].letter, 'F');
    EXPECT_TRUE((*d)[0].has_password);
    EXPECT_EQ((*d)[0].skipped, 0);
    EXPECT_EQ((*d)[0].name, u"");

    auto r = reply::restore(parse("{ 'code': 0 }").get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->failed, 0);
    // The same key, now present beside a nonzero code, must replace the default and not be
    // dropped.
    r = reply::restore(parse("{ 'code': -1, 'failed': 3 }").get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->failed, 3);

    auto k = reply::skipped(parse("{ 'code': 0, 'count': 1, 'time': 9, 'skipped': [ { 'path': "
                                  "L'/C/a', 'reason': 'pipe' } ] }")
                                .get());
    ASSERT_TRUE(k && k->list.size() == 1);
    // The reason is required in each element, while the error text may be left out and then reads
    // as empty.
    EXPECT_EQ(k->list[0].error, "");

    auto sub = reply::subscriptions(parse("{ 'code': 0, 'subscriptions': [ { 'local_path': "
                                          "L'/C/d', 'device_path': L'/C/d', 'date': 4, "
                                          "'is_dir': 0 } ] }")
                                        .get());
    ASSERT_TRUE(sub && sub->list.size() == 1);
    EXPECT_EQ(sub->list[0].alias, u"");
    // The wire has is_dir as a number, and 0 must become false; the table above only needs the key
    // to be readable.
    EXPECT_FALSE(sub->list[0].is_dir);
}

// A date past 2038 travels as a negative 32-bit number.
TEST(Replies, DatesAreUnsignedWords) {
    auto v =
        reply::versions(parse("{ 'code': 0, 'commit': [ { 'date': -2147483648, 'tree_fid': " + F +
                              ", 'commit_fid': " + F + " } ] }")
                            .get());
    ASSERT_TRUE(v && v->list.size() == 1);
    // -2147483648 plus 2^32 is 2147483648, one second past the largest signed 32-bit value. A
    // reader that kept the sign would give a date before 1970.
    EXPECT_EQ(v->list[0].date, 2147483648);
}

}  // namespace
}  // namespace pm::client
