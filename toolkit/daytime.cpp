/*
 * Wraps the system date picker: the constructor names the window class, onCreate applies the
 * stored format once the window exists, and getTime turns the picked fields into seconds through
 * mktime.
 */
#include "toolkit/daytime.h"

#include <ctime>

#include "toolkit/text.h"

namespace ui = plat::ui;

t_daytime::t_daytime(int id, std::u16string_view format) : t_control(id), format_(format) {
    className = u"SysDateTimePick32";
}

t_result t_daytime::onCreate(t_errorChain& chain) {
    if (failed(t_control::onCreate(chain))) return failure();
    ui::date_picker_set_format(window, format_);
    return success();
}

int64_t t_daytime::getTime() {
    ui::DateValue d = ui::date_picker_get(window);
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2, 5.
    tm.tm_year = d.year - 1900;
    tm.tm_mon = d.month - 1;
    tm.tm_mday = d.day;
    tm.tm_hour = d.hour;
    tm.tm_min = d.minute;
    tm.tm_sec = d.second;
    // Standard time: the day ranges built from this value assume it.
    tm.tm_isdst = 0;
    return int64_t(std::mktime(&tm));
}

t_size t_daytime::preferredSize() {
    auto dc = ui::measure_context();
    t_size s = measureText(*dc, text_style::body, format_, 0);
    return {s.cx + s.cy + 12, s.cy + 8};
}
