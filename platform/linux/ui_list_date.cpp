// The date picker: a GtkEntry showing the date in the window's format, with
// a drop-down arrow that opens a GtkCalendar in a popover. A day picked in
// the calendar, or a valid date typed and confirmed, becomes the date and
// is reported to the parent; turning the calendar's months is browsing and
// changes nothing.
#include <cstdio>
#include <vector>

#include "platform/linux/ui_list_internal.h"
#include "platform/unicode.h"

namespace plat::ui::gtk {
namespace {

const char* const state_key = "pellomar-date-picker";

struct DatePicker {
    Window handle = Window::none;
    GtkEntry* entry = nullptr;
    GtkPopover* popover = nullptr;
    GtkCalendar* calendar = nullptr;
    std::u16string format = u"yyyy-MM-dd";
    DateValue value;  // always at midnight
    // Set while we move the calendar ourselves.
    bool quiet = false;
    // The calendar has just turned its month; the day it selects with that
    // is not the person's choice.
    bool turning = false;
};

DatePicker* of(Window w) {
    WindowRec* r = find(w);
    if (!r || r->dying || r->kind != Kind::date_picker || !r->control) return nullptr;
    return static_cast<DatePicker*>(g_object_get_data(G_OBJECT(r->control), state_key));
}

// One piece of a format: a date field (its letter and how many times it is
// repeated) or literal text.
struct Token {
    char16_t field = 0;  // 'y', 'M', 'd', 'H', 'h', 'm', 's', or 0 for text
    int width = 0;
    std::u16string text;
};

std::vector<Token> tokens(std::u16string_view f) {
    std::vector<Token> out;
    auto literal = [&](std::u16string_view t) {
        if (out.empty() || out.back().field) out.push_back({});
        out.back().text += t;
    };
    for (size_t i = 0; i < f.size();) {
        char16_t c = f[i];
        if (c == u'\'') {
            size_t end = f.find(u'\'', i + 1);
            if (end == i + 1) {
                literal(u"'");  // '' is a quote
            } else {
                literal(f.substr(i + 1, (end == f.npos ? f.size() : end) - i - 1));
            }
            i = end == f.npos ? f.size() : end + 1;
            continue;
        }
        if (std::u16string_view(u"yMdHhms").find(c) == std::u16string_view::npos) {
            literal(f.substr(i, 1));
            ++i;
            continue;
        }
        size_t j = i;
        while (j < f.size() && f[j] == c) ++j;
        out.push_back({c, int(j - i), {}});
        i = j;
    }
    return out;
}

std::u16string format_date(std::u16string_view format, const DateValue& d) {
    std::u16string out;
    for (const Token& t : tokens(format)) {
        if (!t.field) {
            out += t.text;
            continue;
        }
        int v = 0, digits = t.width >= 2 ? 2 : 1;
        switch (t.field) {
            case u'y':
                v = t.width >= 3 ? d.year : d.year % 100;
                digits = t.width >= 3 ? 4 : 2;
                break;
            case u'M':
                v = d.month;
                break;
            case u'd':
                v = d.day;
                break;
            case u'h':
                v = d.hour % 12 == 0 ? 12 : d.hour % 12;
                break;
            case u'H':
                v = d.hour;
                break;
            case u'm':
                v = d.minute;
                break;
            default:
                v = d.second;
                break;
        }
        char buf[16];
        std::snprintf(buf, sizeof buf, "%0*d", digits, v);
        out += widen(buf);
    }
    return out;
}

bool valid(const DateValue& d) {
    return d.year >= 1601 && d.year <= 9999 && d.month >= 1 && d.month <= 12 &&
           g_date_valid_dmy(GDateDay(d.day), GDateMonth(d.month), GDateYear(d.year));
}

// Reads a date typed in the format; the time fields are read and ignored.
bool parse_date(std::u16string_view format, std::u16string_view text, DateValue& out) {
    DateValue d;
    size_t at = 0;
    auto blank = [&] {
        while (at < text.size() && text[at] == u' ') ++at;
    };
    for (const Token& t : tokens(format)) {
        if (!t.field) {
            blank();
            std::u16string_view lit = t.text;
            while (!lit.empty() && lit.front() == u' ') lit.remove_prefix(1);
            if (text.substr(at, lit.size()) != lit) return false;
            at += lit.size();
            continue;
        }
        blank();
        int max = t.field == u'y' && t.width >= 3 ? 4 : 2, n = 0, v = 0;
        while (at < text.size() && n < max && text[at] >= u'0' && text[at] <= u'9') {
            v = v * 10 + (text[at++] - u'0');
            ++n;
        }
        if (n == 0) return false;
        if (t.field == u'y') d.year = t.width >= 3 ? v : (v < 50 ? 2000 + v : 1900 + v);
        if (t.field == u'M') d.month = v;
        if (t.field == u'd') d.day = v;
    }
    blank();
    if (at != text.size() || !valid(d)) return false;
    out = d;
    return true;
}

void show_value(DatePicker* dp) {
    gtk_entry_set_text(dp->entry, narrow(format_date(dp->format, dp->value)).c_str());
}

// The person's choice: shown, and reported when it is another date.
void choose(DatePicker* dp, const DateValue& d) {
    bool changed = !(d == dp->value);
    dp->value = d;
    show_value(dp);
    if (changed) notify_parent(dp->handle, list_notify::date_changed);
}

// What was typed counts once it is confirmed (Enter, leaving the box, or
// opening the calendar); text that is no date gives way to the date again.
void take_typed(DatePicker* dp) {
    DateValue d;
    if (parse_date(dp->format, widen(gtk_entry_get_text(dp->entry)), d))
        choose(dp, d);
    else
        show_value(dp);
}

// Shows a month quietly. The selected day goes first: the calendar cannot
// keep a day the new month does not have (31 in April).
void show_month(DatePicker* dp, int year, int month, int day) {
    dp->quiet = true;
    gtk_calendar_select_day(dp->calendar, 0);
    gtk_calendar_select_month(dp->calendar, guint(month - 1), guint(year));
    if (day > 0) gtk_calendar_select_day(dp->calendar, guint(day));
    dp->quiet = false;
    dp->turning = false;
}

void open_calendar(DatePicker* dp) {
    if (input_blocked(dp->handle)) return;
    take_typed(dp);
    show_month(dp, dp->value.year, dp->value.month, dp->value.day);
    GdkRectangle r;
    gtk_entry_get_icon_area(dp->entry, GTK_ENTRY_ICON_SECONDARY, &r);
    gtk_popover_set_pointing_to(dp->popover, &r);
    gtk_popover_popup(dp->popover);
}

void on_icon_press(GtkEntry*, GtkEntryIconPosition pos, GdkEvent*, gpointer data) {
    if (pos == GTK_ENTRY_ICON_SECONDARY) open_calendar(static_cast<DatePicker*>(data));
}

gboolean on_entry_key(GtkWidget*, GdkEventKey* e, gpointer data) {
    // Alt+Down opens the calendar, as on the desktop the programs came from.
    if ((e->keyval == GDK_KEY_Down || e->keyval == GDK_KEY_KP_Down) && (e->state & GDK_MOD1_MASK)) {
        open_calendar(static_cast<DatePicker*>(data));
        return TRUE;
    }
    return FALSE;
}

void on_activate(GtkEntry*, gpointer data) {
    take_typed(static_cast<DatePicker*>(data));
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    take_typed(static_cast<DatePicker*>(data));
    return FALSE;
}

void on_month_changed(GtkCalendar*, gpointer data) {
    auto* dp = static_cast<DatePicker*>(data);
    if (!dp->quiet) dp->turning = true;
}

void on_day_selected(GtkCalendar* c, gpointer data) {
    auto* dp = static_cast<DatePicker*>(data);
    if (dp->quiet) return;
    if (dp->turning) {
        dp->turning = false;
        return;
    }
    guint y = 0, m = 0, d = 0;
    gtk_calendar_get_date(c, &y, &m, &d);
    gtk_popover_popdown(dp->popover);
    choose(dp, DateValue{int(y), int(m) + 1, int(d)});
}

gboolean on_calendar_press(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<DatePicker*>(data)->turning = false;
    return FALSE;
}

void free_state(gpointer p) {
    delete static_cast<DatePicker*>(p);
}

}  // namespace

GtkWidget* make_date_picker(WindowRec* rec) {
    auto* dp = new DatePicker;
    dp->handle = rec->handle;
    GDateTime* now = g_date_time_new_now_local();
    dp->value = {g_date_time_get_year(now), g_date_time_get_month(now),
                 g_date_time_get_day_of_month(now)};
    g_date_time_unref(now);

    dp->entry = GTK_ENTRY(gtk_entry_new());
    GtkWidget* e = GTK_WIDGET(dp->entry);
    gtk_entry_set_width_chars(dp->entry, 1);  // the layout gives the width
    gtk_entry_set_icon_from_icon_name(dp->entry, GTK_ENTRY_ICON_SECONDARY, "pan-down-symbolic");
    style_list_widget(e);
    g_signal_connect(e, "icon-press", G_CALLBACK(on_icon_press), dp);
    g_signal_connect(e, "key-press-event", G_CALLBACK(on_entry_key), dp);
    g_signal_connect(e, "activate", G_CALLBACK(on_activate), dp);
    g_signal_connect(e, "focus-out-event", G_CALLBACK(on_focus_out), dp);

    dp->calendar = GTK_CALENDAR(gtk_calendar_new());
    GtkWidget* c = GTK_WIDGET(dp->calendar);
    style_list_widget(c);
    g_signal_connect(c, "month-changed", G_CALLBACK(on_month_changed), dp);
    g_signal_connect(c, "day-selected", G_CALLBACK(on_day_selected), dp);
    g_signal_connect(c, "button-press-event", G_CALLBACK(on_calendar_press), dp);
    g_signal_connect(c, "key-press-event", G_CALLBACK(on_calendar_press), dp);
    dp->popover = GTK_POPOVER(gtk_popover_new(e));
    gtk_popover_set_position(dp->popover, GTK_POS_BOTTOM);
    gtk_container_add(GTK_CONTAINER(dp->popover), c);
    gtk_widget_show(c);

    show_value(dp);
    g_object_set_data_full(G_OBJECT(e), state_key, dp, free_state);
    return e;
}

DatePickerWidgets date_picker_widgets(Window w) {
    DatePicker* dp = of(w);
    if (!dp) return {};
    return {dp->entry, dp->popover, dp->calendar};
}

void date_picker_turn_to(Window w, int year, int month) {
    if (DatePicker* dp = of(w)) show_month(dp, year, month, 0);
}

}  // namespace plat::ui::gtk

namespace plat::ui {
using namespace gtk;

void date_picker_set_format(Window w, std::u16string_view format) {
    DatePicker* dp = of(w);
    if (!dp) return;
    dp->format = format;
    show_value(dp);
}

DateValue date_picker_get(Window w) {
    DatePicker* dp = of(w);
    return dp ? dp->value : DateValue{};
}

void date_picker_set(Window w, const DateValue& date) {
    DatePicker* dp = of(w);
    DateValue d{date.year, date.month, date.day};
    if (!dp || !valid(d)) return;
    dp->value = d;
    show_value(dp);
}

}  // namespace plat::ui
