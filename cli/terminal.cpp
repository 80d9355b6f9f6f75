/*
 * Times and passwords pass through here between a person and the program. parse_time takes text of
 * digits alone as a count of seconds. Other text it reads left to right with digits and expect,
 * which share one index and move it past what they accept. It then checks each field's range and
 * leaves the step from local time to mktime. Refusals in it go through refuse, which fills in the
 * reason and gives back the empty result.
 */
#include "cli/terminal.h"

#include <charconv>
#include <ctime>

#include "platform/console.h"
#include "platform/local_time.h"

namespace pm::cli {

std::optional<std::string> read_password(const char* prompt) {
    std::string line = plat::read_line_unechoed(prompt);
    if (line.empty()) return std::nullopt;
    return line;
}

std::string format_time(int64_t t) {
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    plat::local_time(tt, tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

namespace {

int days_in_month(int year, int month) {
    // The table is indexed by month - 1, so the month must already be known to be 1 to 12.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads min..max digits at text[i]; a number of them, or -1.
int digits(std::string_view text, size_t& i, size_t min, size_t max) {
    size_t start = i;
    int v = 0;
    // Stopping at max keeps v small and leaves further digits unread: "123" with a max of 2 gives
    // 12, and the expect that follows then fails on the "3".
    while (i < text.size() && i - start < max && text[i] >= '0' && text[i] <= '9')
        v = v * 10 + (text[i++] - '0');
    return i - start >= min ? v : -1;
}

bool expect(std::string_view text, size_t& i, char c) {
    if (i >= text.size() || text[i] != c) return false;
    ++i;
    return true;
}

std::optional<int64_t> refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> parse_time(std::string_view text, std::string* why) {
    const std::string range =
        "out of range: times go from 0 to 2147483647 seconds since 1970 (2038-01-19)";
    // Digits alone are never a year: "2024" means 2024 seconds after the start of 1970.
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos) {
        int64_t t = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), t);
        if (r.ec != std::errc() || t > kTimeMax)
            return refuse(why, std::string(text) + " is " + range);
        return t;
    }
    size_t i = 0;
    // The time of day starts at zero, so a date alone means its midnight, and a time without
    // seconds means second 0.
    int year = digits(text, i, 4, 4), month = -1, day = -1, hour = 0, minute = 0, second = 0;
    bool ok = year >= 0 && expect(text, i, '-') && (month = digits(text, i, 1, 2)) >= 0 &&
              expect(text, i, '-') && (day = digits(text, i, 1, 2)) >= 0;
    if (ok && i < text.size()) {
        ok = expect(text, i, ' ') && (hour = digits(text, i, 1, 2)) >= 0 && expect(text, i, ':') &&
             (minute = digits(text, i, 2, 2)) >= 0;
        if (ok && i < text.size())
            ok = expect(text, i, ':') && (second = digits(text, i, 2, 2)) >= 0;
    }
    // The index must have reached the end, otherwise "2024-01-05 10:30:00x" would pass with its
    // tail ignored.
    if (!ok || i != text.size())
        return refuse(why, "not a time: \"" + std::string(text) +
                               "\" (YYYY-MM-DD [HH:MM[:SS]] or seconds since 1970)");
    std::string when = "\"" + std::string(text) + "\"";
    // This comes before the day check because days_in_month looks the month up in its table.
    if (month < 1 || month > 12)
        return refuse(why, when + ": there is no month " + std::to_string(month));
    if (day < 1 || day > days_in_month(year, month))
        return refuse(why, when + ": there is no day " + std::to_string(day) + " in that month");
    if (hour > 23 || minute > 59 || second > 59)
        return refuse(why, when + ": there is no such time of day");
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2024-03-05 is stored as 124, 2 and 5.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value has mktime work out whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);  // -1 on failure is refused with the times before 1970
    if (t < 0 || t > kTimeMax) return refuse(why, when + " is " + range);
    return static_cast<int64_t>(t);
}

}  // namespace pm::cli
