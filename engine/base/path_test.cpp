/*
 * Runs tables of inputs through to_engine_path, to_native_path, clean_path and join_path and
 * compares return codes and resulting text. The first three rewrite their argument, so each case
 * works on a copy; join_path fills a separate string. Some rows depend on _WIN32, because
 * backslashes and colons can be part of a name elsewhere but not there. Length limits are tried at
 * the longest accepted size and one unit beyond.
 */
#include "engine/base/path.h"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(Path, ToEngineForm) {
    struct Case {
        const char16_t* in;
        int result;
        const char16_t* out;
    } cases[] = {
        {u"c:\\Data\\x.txt", 0, u"/C/Data/x.txt"},
        {u"C:", 0, u"/C"},
        {u"C:\\", 0, u"/C/"},
        {u"e:/mixed\\seps", 0, u"/E/mixed/seps"},
        {u"/C/already", 0, u"/C/already"},
#ifdef _WIN32
        // Windows names hold neither: "\\" separates, ":" is refused.
        {u"relative\\x", 0, u"relative/x"},
        {u"/C/back\\slash.txt", 0, u"/C/back/slash.txt"},
        {u"/:x", -1, nullptr},
#else
        // Only a leading drive makes a path native: "\\" and ":" elsewhere
        // are parts of names.
        {u"relative\\x", 0, u"relative\\x"},
        {u"/C/back\\slash.txt", 0, u"/C/back\\slash.txt"},
        {u"/C/log 10:30.txt", 0, u"/C/log 10:30.txt"},
        {u"/:x", 0, u"/:x"},
#endif
        {u"C:foo", -1, nullptr},
        {u"", -1, nullptr},
    };
    for (const Case& c : cases) {
        std::u16string p = c.in;
        EXPECT_EQ(to_engine_path(p), c.result) << std::string(p.begin(), p.end());
        // Null means the text is not compared: on Windows a refused path may already have had its
        // separators replaced.
        if (c.out) EXPECT_EQ(p, c.out);
    }
    std::u16string out;
    // The capacity counts the terminating zero, so 4095 units fit in 4096 and 4096 units do not.
    EXPECT_EQ(to_engine_path(std::u16string(kPathMax - 1, u'a'), out), 0);
    EXPECT_EQ(to_engine_path(std::u16string(kPathMax, u'a'), out), -1);
}

TEST(Path, ToNativeForm) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"/C/Data/x.txt", u"C:\\Data\\x.txt"},
        {u"/C", u"C:"},
        {u"/C/", u"C:\\"},
        {u"/C/x/", u"C:\\x"},
        {u"/e/x", u"e:\\x"},
        {u"C:\\already", u"C:\\already"},
        {u"a/b", u"a\\b"},
        {u"/long/x", u"\\long\\x"},
    };
    // "/C/" becomes the three units "C:\" and keeps its separator, while "/C/x/" becomes five
    // units and loses the last. "/long/x" gets no colon because its third unit is not a separator.
    for (const Case& c : cases) {
        std::u16string p = c.in;
        EXPECT_EQ(to_native_path(p), 0);
        EXPECT_EQ(p, c.out);
    }
    std::u16string empty;
    EXPECT_EQ(to_native_path(empty), -1);
}

TEST(Path, CleanAndJoin) {
    struct Clean {
        const char16_t* in;
        int result;
        const char16_t* out;
    } cleans[] = {
        {u"/C/a/./b/../c", 0, u"/C/a/c"},
        {u"/C/.hidden/..x", 0, u"/C/.hidden/..x"},
        {u"/C//a/", 0, u"/C/a/"},
        {u"/C/..", 0, u"/"},
        {u"/C/../..", -1, u"/"},
        {u"C:\\x", -1, u"C:\\x"},
#ifndef _WIN32  // names with ":" and "\\" exist on Linux only
        {u"/C/dir:with:colons/./a\\b/../x", 0, u"/C/dir:with:colons/x"},
#endif
    };
    for (const Clean& c : cleans) {
        std::u16string p = c.in;
        EXPECT_EQ(clean_path(p), c.result) << std::string(p.begin(), p.end());
        // Compared after failures too: climbing too far leaves "/", while a path in drive form is
        // refused before anything changes.
        EXPECT_EQ(p, c.out);
    }
    struct Join {
        const char16_t* folder;
        const char16_t* name;
        bool slash;
        const char16_t* out;
    } joins[] = {
        {u"/C/a", u"../b", false, u"/C/b"},
        {u"/", u"C", false, u"/C"},
        {u"/C", u".hidden", false, u"/C/.hidden"},
        {u"/C/", u"x", false, u"/C/x"},
        {u"", u"x", false, u"/x"},
        {u"/C/a", u"/E/b", false, u"/E/b"},
        {u"C:\\a", u"b", true, u"/C/a/b/"},
        {u"/E", u"", true, u"/E/"},
#ifdef _WIN32
        {u"/C/d", u"back\\slash.txt", false, u"/C/d/back/slash.txt"},
#else
        {u"/C/d", u"back\\slash.txt", false, u"/C/d/back\\slash.txt"},
        {u"/C/d", u"C:x", false, u"/C/d/C:x"},
        {u"E:\\d", u"a:b", false, u"/E/d/a:b"},
#endif
    };
    // "/C/a" with "../b" is first glued to "/C/a/../b", then cleaned to "/C/b". An empty folder
    // counts as "/".
    for (const Join& j : joins) {
        std::u16string out;
        EXPECT_EQ(join_path(out, j.folder, j.name, j.slash), 0);
        EXPECT_EQ(out, j.out);
    }
    std::u16string out;
#ifdef _WIN32
    // A name holding a drive or a stream is no name there.
    EXPECT_EQ(join_path(out, u"/C/d", u"C:x"), -1);
    EXPECT_EQ(join_path(out, u"E:\\d", u"a:b"), -1);
#endif
    // The first two ".." remove "a" and "C"; the third finds nothing left and fails.
    EXPECT_EQ(join_path(out, u"/C/a", u"../../.."), -1);
    // The prefix "/C/" takes 3 units: with 4093 more the result reaches the capacity of 4096 and
    // fails, with 4092 it is 4095 and fits.
    EXPECT_EQ(join_path(out, u"/C", std::u16string(kPathMax - 3, u'x')), -1);
    EXPECT_EQ(join_path(out, u"/C", std::u16string(kPathMax - 4, u'x')), 0);
}

}  // namespace
}  // namespace pm
