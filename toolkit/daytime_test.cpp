// The date picker on the real window system: the date shown in its format,
// days picked in the calendar or typed, and the seconds they stand for.
#include "toolkit/daytime.h"

#include <ctime>
#include <string>

#include "toolkit/list_test_support.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

constexpr int id = 15;

class Daytime : public ListTest {};

// The process's time zone, for the length of a test.
class Zone {
  public:
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~Zone() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

  private:
    std::string old_;
};

TEST_F(Daytime, ShowsTheFormatAndReportsOnlyADateThePersonChanged) {
    t_daytime day(id, u"yyyy-MM-dd");
    place(day, {10, 10, 10 + day.preferredSize().cx, 10 + day.preferredSize().cy});
    std::time_t now = std::time(nullptr);
    char today[16];
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    EXPECT_EQ(uit::date_picker_text(day.window), plat::widen(today));

    ASSERT_TRUE(uit::pick_date(day.window, 2024, 3, 5));
    EXPECT_EQ(uit::date_picker_text(day.window), u"2024-03-05");
    EXPECT_FALSE(uit::date_picker_calendar_shown(day.window));
    ASSERT_TRUE(uit::pick_date(day.window, 2024, 3, 5));  // the same day again
    ASSERT_TRUE(uit::type_date(day.window, u"2024-12-31"));
    EXPECT_EQ(uit::date_picker_text(day.window), u"2024-12-31");
    // Text that is no date gives way to the date again.
    for (auto bad : {u"2024-02-30", u"2024-13-01", u"昨天", u"2024-12"}) {
        ASSERT_TRUE(uit::type_date(day.window, bad));
        EXPECT_EQ(uit::date_picker_text(day.window), u"2024-12-31") << plat::narrow(bad);
    }
    EXPECT_EQ(host.notes,
              (std::vector<std::pair<uint32_t, int>>(2, {ui::list_notify::date_changed, id})));
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(Daytime, TheTimeIsTheDaysStandardTimeMidnight) {
    t_daytime day(id, u"yyyy-MM-dd");
    place(day, {10, 10, 110, 30});
    struct Case {
        const char* zone;
        int y, m, d;
        int64_t seconds;
    };
    // Fields read as standard time: in Berlin's summer that is 01:00 local
    // time, so every day is 86400 seconds after the one before, across the
    // change to summer time (31 March) and back (27 October) too.
    const Case cases[] = {
        {"Asia/Shanghai", 2024, 3, 31, 1711814400},  {"Asia/Shanghai", 2000, 1, 1, 946656000},
        {"Europe/Berlin", 2024, 3, 30, 1711753200},  {"Europe/Berlin", 2024, 3, 31, 1711839600},
        {"Europe/Berlin", 2024, 4, 1, 1711926000},   {"Europe/Berlin", 2024, 7, 1, 1719788400},
        {"Europe/Berlin", 2024, 10, 27, 1729983600}, {"Europe/Berlin", 2024, 10, 28, 1730070000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.m) + "-" + std::to_string(c.d));
        Zone zone(c.zone);
        ASSERT_TRUE(uit::pick_date(day.window, c.y, c.m, c.d));
        EXPECT_EQ(day.getTime(), c.seconds);
    }
}

}  // namespace
