/*
 * Checks the string helpers mostly through tables of input and expected text, with the values on
 * both sides of each threshold. Tests that print a time of day use a fixture that pins the time
 * zone, and relative times get a fixed now, so neither depends on the machine's clock or zone. The
 * file checks work on a real temporary folder.
 */
#include "toolkit/str.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/unicode.h"
#include "tests/support/test_env.h"

namespace {

// Narrows the UTF-16 text so that a failure message can print which case failed.
std::string show(std::u16string_view s) {
    return plat::narrow(s);
}

TEST(Str, PathPartsAndSuffixes) {
    struct Case {
        const char16_t* start;
        const char16_t* part;
        const char16_t* out;
    } parts[] = {
        {u"C:\\", u"x", u"C:\\x"}, {u"C:", u"x", u"C:\\x"},           {u"", u"x", u"x"},
        {u"a", u"", u"a"},         {u"a\\b", u"c\\d", u"a\\b\\c\\d"},
    };
    for (const Case& c : parts)
        EXPECT_EQ(t_str(c.start).appendPathPart(c.part), c.out) << show(c.start);

    EXPECT_EQ(t_str(u"a.txt").appendSuffix(u".txt"), u"a.txt");
    EXPECT_EQ(t_str(u"a.tx").appendSuffix(u".txt"), u"a.tx.txt");
    // The empty part adds nothing, not even a backslash, and the second ".bmp" is dropped because
    // the text already ends with it.
    EXPECT_EQ(t_str().joinParts({u"C:", u"image", u"", u"RT_Face", u".bmp", u".bmp"}),
              u"C:\\image\\RT_Face.bmp");
}

TEST(Str, NamePartsAndParents) {
    struct Case {
        const char16_t* path;
        const char16_t* name;
        const char16_t* extension;  // null: none
        const char16_t* parent;     // null: none
    } cases[] = {
        {u"C:\\a", u"a", nullptr, u"C:\\"},
        {u"C:\\", u"", nullptr, u"C:\\"},
        {u"C:\\dir\\f.tar.gz", u"f.tar.gz", u"gz", u"C:\\dir"},
        {u"C:\\d.x\\f", u"f", nullptr, u"C:\\d.x"},
        {u"plain.txt", u"plain.txt", u"txt", nullptr},
        {u"\\a", u"a", nullptr, nullptr},
        {u"ab\\c", u"c", nullptr, u"ab"},
    };
    for (const Case& c : cases) {
        t_str p(c.path);
        // Wrapped in a view so that the characters are compared, not the pointers.
        EXPECT_EQ(std::u16string_view(p.fileNamePart()), c.name) << show(c.path);
        // extension() may return null, and a view must not be built from a null pointer; "(null)"
        // stands in so that the case fails with a message instead.
        if (c.extension)
            EXPECT_EQ(std::u16string_view(p.extension() ? p.extension() : u"(null)"), c.extension)
                << show(c.path);
        else
            EXPECT_EQ(p.extension(), nullptr) << show(c.path);
        // Starts with a known text, so a failed call that still wrote to its output would show.
        t_str parent(u"untouched");
        EXPECT_EQ(p.parentDirectory(parent), c.parent != nullptr) << show(c.path);
        EXPECT_EQ(parent, c.parent ? c.parent : u"untouched") << show(c.path);
    }
}

// Each unit is tested at its last value and one byte beyond: 2097152 bytes are still 2048 KB,
// while 2097153 are just over 2 MB and round up to 3.
TEST(Str, SizeText) {
    struct Case {
        int64_t bytes;
        const char16_t* text;
    } cases[] = {
        {0, u""},
        {1, u"1 KB"},
        {1024, u"1 KB"},
        {1025, u"2 KB"},
        {2097152, u"2048 KB"},
        {2097153, u"3 MB"},
        {2147483648, u"2048 MB"},
        {2147483649, u"3 GB"},
        {INT64_MAX, u"8589934592 GB"},
    };
    // The leading ">" proves that the text is appended and that a size of 0 adds nothing.
    for (const Case& c : cases)
        EXPECT_EQ(t_str(u">").appendSizeText(c.bytes), t_str(u">") + c.text) << c.bytes;
}

// Sets the process's time zone to UTC for one test and puts the old state back afterwards,
// including the case where TZ was not set at all.
class LocalTime : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        setenv("TZ", "UTC", 1);
        // localtime_r need not read TZ again by itself, so the change is made known here and again
        // after restoring.
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(LocalTime, TimeText) {
    EXPECT_EQ(t_str().appendTimeText(0), u"");
    EXPECT_EQ(t_str().appendTimeText(1709622489), u"2024-03-05 07:08:09");
    EXPECT_EQ(t_str().appendTimeText(1), u"1970-01-01 00:00:01");
}

TEST_F(LocalTime, RelativeTimeTextAtItsThresholds) {
    // This is 2024-03-05 07:08:09 UTC, so the case 4000 seconds back, being past its limit of
    // 3600, expects 06:01:29 as a full date.
    const int64_t now = 1709622489;
    const int64_t wide = 1000000000;  // a limit that lets every text through
    struct Case {
        int64_t distance;  // negative: in the future
        int64_t limit;
        const char16_t* text;
    } cases[] = {
        {30, 3600, u"1分钟内"},
        {60, wide, u"1分钟内"},
        {61, wide, u"1分钟前"},
        {-90, 3600, u"1分钟后"},
        {4000, 3600, u"2024-03-05 06:01:29"},
        {3600, 3600, u"60分钟前"},
        {7200, wide, u"120分钟前"},
        {7201, wide, u"2小时前"},
        {172800, wide, u"48小时前"},
        {172801, wide, u"2天前"},
        {5184000, wide, u"60天前"},
        {5184001, wide, u"2月前"},
        {63072000, wide, u"24月前"},
        {63072001, wide, u"2年前"},
        {-63072001, wide, u"2年后"},
    };
    // Subtracting a negative distance moves the time into the future, which selects the other
    // ending.
    for (const Case& c : cases)
        EXPECT_EQ(t_str().appendRelativeTimeText(now - c.distance, c.limit, now), c.text)
            << c.distance;
    // A time of 0 means no time, so it gives no text even though the limit would allow one.
    EXPECT_EQ(t_str().appendRelativeTimeText(0, wide, now), u"");
    // More than 68 years away is still far away, not "within a minute".
    EXPECT_EQ(t_str().appendRelativeTimeText(now + 4294967296 + 30, INT64_MAX, now), u"136年后");
}

// Only a single character between the slashes, or after the only one, becomes a drive; a lone
// slash and a longer first name just have their slashes turned.
TEST(Str, ConvertSlashes) {
    struct Case {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"/d/backup", u"d:\\backup"}, {u"/E/", u"E:\\"}, {u"/c", u"c:"}, {u"/", u"\\"},
        {u"/long/x", u"\\long\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(t_str(c.in).convertSlashes(), c.out) << show(c.in);
}

TEST(Str, FormatIsCutAt1024Characters) {
    t_str s(u"x");
    s.format(u"%s", std::u16string(2000, u'a'));
    // The "x" already there does not count towards the limit: 1 + 1024.
    EXPECT_EQ(s.size(), 1025u);
    // %s takes UTF-16 text and %S narrow text here; 2 to the power of 40 shows that the integer is
    // not cut to 32 bits.
    EXPECT_EQ(t_str().format(u"%s-%S %I64i", u"宽", "narrow", int64_t{1} << 40),
              u"宽-narrow 1099511627776");
}

TEST(Str, FilesAndFolders) {
    pm::test::isolate();
    pm::test::TempDir dir;
    pm::test::write_host(dir.host() + "/f.txt", "x");
    t_str folder = plat::widen("C:" + dir.host());
    for (char16_t& c : folder)
        if (c == u'/') c = u'\\';
    // Works on a copy, because appendPathPart would change folder itself.
    t_str file = t_str(folder).appendPathPart(u"f.txt");
    t_str missing = t_str(folder).appendPathPart(u"none");
    EXPECT_TRUE(file.isFile());
    EXPECT_FALSE(file.isDirectory());
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_FALSE(folder.isFile());
    EXPECT_FALSE(missing.isFile());
    EXPECT_FALSE(missing.isDirectory());
    EXPECT_TRUE(t_str(u"C:\\").isDirectory());
    // The rule for drive roots applies only after the path has been found, so a drive that does
    // not exist is no folder.
    EXPECT_FALSE(t_str(u"Q:\\").isDirectory());
}

}  // namespace
