// Formatting, reporting, buffers, codecs, clock, threads and modules.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "engine/base/buffer.h"
#include "engine/base/clock.h"
#include "engine/base/codec.h"
#include "engine/base/error.h"
#include "engine/base/format.h"
#include "engine/base/leakcheck.h"
#include "engine/base/module.h"
#include "engine/base/thread.h"

namespace pm {
namespace {

TEST(Format, PrintsCConversionsWideTextAnd64BitPrefix) {
    EXPECT_EQ(strformat("%d|%5d|%-3d|%02x|%u", -5, 42, 7, 10, -1), "-5|   42|7  |0a|4294967295");
    EXPECT_EQ(strformat("%I64d %I64i %lld", int64_t{-5000000000}, int64_t{1} << 40, 3LL),
              "-5000000000 1099511627776 3");
    // %S takes UTF-16 and comes out as UTF-8, three bytes for each of these characters. The double
    // nearest to 1.005 lies just below it, so two decimals give 1.00.
    EXPECT_EQ(strformat("%s/%S/%.2f%%", "a", u"\u6c9b\u6d1b", 1.005),
              "a/\xe6\xb2\x9b\xe6\xb4\x9b/1.00%");
    EXPECT_EQ(strformat("%.3s|%c|%x", "abcdef", 'z', uint8_t{255}), "abc|z|ff");
    // A mismatched or missing argument prints a marker, never garbage.
    EXPECT_EQ(strformat("%s %d", 5), "<?> <?>");
    char small[4];
    // The result is the count kept, 3 characters plus the zero in 4 bytes, not the 6 that snprintf
    // would return.
    EXPECT_EQ(format_bounded(small, sizeof small, "%d", 123456), 3u);
    EXPECT_STREQ(small, "123");
    char16_t wide[8];
    wformat_bounded(wide, 8, u"%S-%d", u"ab", 9);
    EXPECT_EQ(std::u16string(wide), u"ab-9");
    EXPECT_EQ(format_bounded(small, 0, "x"), 0u);
}

// errno must survive a report so that the caller can still read the cause. The fixed results, -1,
// null and 0, let a caller return the call itself.
TEST(Error, ReportsOnceAndKeepsErrno) {
    testing::internal::CaptureStderr();
    errno = EACCES;
    EXPECT_EQ(error("failed to open repository(%S)", u"E:\\"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(error_null("x %d", 1), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(warning("w"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error: failed to open repository(E:\\)\nerror: x 1\nwarning: w\n");
}

TEST(ErrorDeathTest, FatalAndUsageExitWithOne) {
    EXPECT_EXIT(fatal("Failed to %s", "AllocConsole"), testing::ExitedWithCode(1),
                "fatal: Failed to AllocConsole");
    EXPECT_EXIT(usage("autocheck <REPOSITORY>"), testing::ExitedWithCode(1),
                "usage: autocheck <REPOSITORY>");
}

TEST(Buffer, GrowsInStepsAndAppendsPieces) {
    leakcheck_init();
    uint8_t* data = nullptr;
    int32_t len = -1;
    ASSERT_EQ(buf_init(&data, &len), 0);
    EXPECT_EQ(len, 0);
    // 40000 bytes pass the first 32768-byte step, so this append has to grow the buffer to 65536;
    // the two short pieces then fit without growth.
    std::string big(40000, 'x');
    ASSERT_EQ(buf_append(&data, &len, big.data(), static_cast<int32_t>(big.size())), 0);
    ASSERT_EQ(buf_printf(&data, &len, "%d-%s", 12, "ab"), 0);
    ASSERT_EQ(buf_wprintf(&data, &len, u"%S", u"\u4e2d"), 0);
    // "12-ab" takes five bytes and the single UTF-16 unit two, low byte first; no terminating zero
    // is counted.
    EXPECT_EQ(len, 40000 + 5 + 2);
    EXPECT_EQ(std::memcmp(data + 40000, "12-ab\x2d\x4e", 7), 0);
    // One formatted piece is cut at 2046 characters.
    int32_t before = len;
    ASSERT_EQ(buf_printf(&data, &len, "%s", std::string(5000, 'y')), 0);
    EXPECT_EQ(len - before, 2046);
    buf_free(&data, &len);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0);
    buf_free(nullptr, nullptr);
}

// In "ab\r\ncd" the carriage return ends the first line and the line feed then reads as an empty
// line of its own, so left goes 6, 3, 2, 0.
TEST(Buffer, ReadLineStopsAtOneTerminator) {
    const uint8_t bytes[] = {'a', 'b', '\r', '\n', 'c', 'd'};
    const uint8_t* pos = bytes;
    int32_t left = sizeof bytes;
    char line[16];
    EXPECT_STREQ(buf_read_line(&pos, &left, line, sizeof line), "ab");
    EXPECT_EQ(left, 3);
    EXPECT_STREQ(buf_read_line(&pos, &left, line, sizeof line), "");
    EXPECT_EQ(left, 2);
    EXPECT_STREQ(buf_read_line(&pos, &left, line, sizeof line), "cd");
    EXPECT_EQ(left, 0);
    // A long line keeps size - 1 characters and still consumes the line.
    const uint8_t longer[] = {'1', '2', '3', '4', '5', '\n', 'z'};
    pos = longer;
    left = sizeof longer;
    // Size 3 holds "12" and the zero. The rest of the line and its line feed are consumed as well,
    // which leaves "z" for buf_read.
    EXPECT_STREQ(buf_read_line(&pos, &left, line, 3), "12");
    EXPECT_EQ(left, 1);
    char out[4];
    EXPECT_EQ(buf_read(&pos, &left, out, 4), 1);
    EXPECT_EQ(buf_read(&pos, &left, out, 4), 0);
}

TEST(Codec, LettersAndHex) {
    // 0xAB splits into 10 and 11, which give K and L. Three bytes need 2 * 3 + 1 = 7 characters of
    // room, so 6 is refused.
    const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
    char text[7];
    EXPECT_EQ(letters_encode(bytes, 3, text, sizeof text), 6);
    EXPECT_STREQ(text, "AAKLPP");
    EXPECT_EQ(letters_encode(bytes, 3, text, 6), -1);
    uint8_t back[3] = {};
    EXPECT_EQ(letters_decode("aaklpp", back, 3), 3);
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
    EXPECT_EQ(letters_decode(u"AAKLPP", back, 3), 3);
    // Q is one past the last letter, and "AAK" stops inside a pair. "AAKL" merely ends early, and
    // the fourth pair of "AAKLPPAA" is left unread once three bytes are filled.
    EXPECT_EQ(letters_decode("AAKQ", back, 3), -1);
    EXPECT_EQ(letters_decode("AAK", back, 3), -1);
    EXPECT_EQ(letters_decode("AAKL", back, 3), 2);
    EXPECT_EQ(letters_decode("AAKLPPAA", back, 3), 3);

    uint8_t hex[2];
    EXPECT_EQ(hex_decode("0aff", hex, 2), 2);
    EXPECT_EQ(hex[0], 0x0a);
    EXPECT_EQ(hex[1], 0xff);
    EXPECT_EQ(hex_decode("0af", hex, 2), -1);
    EXPECT_EQ(hex_decode("", hex, 2), 0);
    // Unlike letters_decode, text left over once the output is full is an error here.
    EXPECT_EQ(hex_decode("0aff00", hex, 2), -1);
    EXPECT_EQ(hex_decode("zz", hex, 2), -1);
}

TEST(Codec, FormatSize) {
    // 1023 and 1024 sit on either side of the first threshold. G is the largest unit, so 5 << 40
    // prints as 5120.00G, and a negative count falls through to plain digits.
    struct Case {
        int64_t bytes;
        const char16_t* text;
    } cases[] = {
        {1023, u"1023"}, {1024, u"1.00K"}, {1048576, u"1.00M"}, {1073741824, u"1.00G"},
        {-5, u"-5"},     {0, u"0"},        {1536, u"1.50K"},    {int64_t{5} << 40, u"5120.00G"}};
    for (const Case& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(Clock, ElapsedReadsAcrossTheWrap) {
    EXPECT_TRUE(tick_elapsed(100, 0, 100));
    EXPECT_FALSE(tick_elapsed(99, 0, 100));
    // The counter wrapped between start and now.
    EXPECT_TRUE(tick_elapsed(50, 0xFFFFFFF0u, 60));
    // From 0xFFFFFFF0 to 50 is 16 + 50 = 66 ticks, so 60 have elapsed but 67 have not.
    EXPECT_FALSE(tick_elapsed(50, 0xFFFFFFF0u, 67));
    EXPECT_EQ(tick_distance(3, 10), 7u);
    EXPECT_EQ(tick_distance(10, 3), 7u);
}

std::atomic<int> g_stage{0};

// The stage is set before the signal, so the creator finds 1 once thread_start returns. Spinning
// on the flag keeps the body from reaching 2 until the test lets it go.
void body_that_signals(void* arg) {
    g_stage = 1;
    thread_started();
    // Still running when the creator checks.
    while (*static_cast<std::atomic<bool>*>(arg)) {
    }
    g_stage = 2;
}

TEST(Thread, StartReturnsOnlyAfterTheBodySignalled) {
    // Static because the test does not join the thread, which may still read the flag after hold
    // is cleared.
    static std::atomic<bool> hold{true};
    thread_start(body_that_signals, &hold);
    EXPECT_EQ(g_stage.load(), 1);
    EXPECT_GE(running_thread_count(), 1);
    hold = false;
    // A body that never signals still releases its creator when it ends.
    thread_start([](void*) {}, nullptr);
    EXPECT_EQ(g_running.load(), 1);
}

std::vector<std::string> g_calls;

// A is registered first and fails, so B's init must not run. After the reset B is registered
// alone. g_calls is not cleared in between, which is why the last list still begins with "A.init".
TEST(Module, InitStopsAtTheFirstFailure) {
    module_reset();
    static const Module a = {"A",
                             [] {
                                 g_calls.push_back("A.init");
                                 return -1;
                             },
                             nullptr, nullptr};
    static const Module b = {"B",
                             [] {
                                 g_calls.push_back("B.init");
                                 return 0;
                             },
                             [] {
                                 g_calls.push_back("B.start");
                                 return 0;
                             },
                             nullptr};
    module_register(&a);
    module_register(&b);
    testing::internal::CaptureStderr();
    EXPECT_EQ(module_init_all(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: Init module(A) failed\n");
    EXPECT_EQ(g_calls, std::vector<std::string>{"A.init"});
    module_reset();
    module_register(&b);
    EXPECT_EQ(module_init_all(), 0);
    EXPECT_EQ(module_start_all(), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"A.init", "B.init", "B.start"}));
    module_reset();
}

TEST(Leakcheck, CountsLiveBlocksPerCallSite) {
    ASSERT_EQ(leakcheck_init(), 0);
    ASSERT_EQ(leakcheck_init(), 0);  // idempotent
    auto live_here = [](uint32_t line) {
        for (const LeakSite& s : leakcheck_sites())
            if (s.line == line && s.file.find("base_test.cpp") != std::string::npos) return s;
        return LeakSite{};
    };
    void* blocks[3];
    // Blocks are counted under the line that allocates them, so the loop must stay directly below
    // this one.
    uint32_t line = __LINE__ + 1;
    for (void*& b : blocks) b = leak_alloc(100);
    EXPECT_EQ(live_here(line).blocks, 3);
    EXPECT_EQ(live_here(line).bytes, 300);
    // The resized block stays under its first call site: 100 + 100 + 1000 = 1200.
    blocks[0] = leak_realloc(blocks[0], 1000);
    EXPECT_EQ(live_here(line).bytes, 1200);
    // A pointer that is not ours is refused without touching anything.
    auto* fake = static_cast<char*>(std::malloc(64));
    std::memset(fake, 0, 64);
    // The pointer lands in the middle of a zeroed 64-byte block, with 32 readable bytes on either
    // side. Both calls must leave the block intact, because std::free takes it afterwards.
    leak_free(fake + 32);
    EXPECT_EQ(leak_realloc(fake + 32, 10), nullptr);
    std::free(fake);
    for (void* b : blocks) leak_free(b);
    EXPECT_EQ(live_here(line).blocks, 0);
}

}  // namespace
}  // namespace pm
