// Test support for programs built on platform/ui.h: real window-system events
// put into the window system's own queue, answers to modal boxes and menus,
// screenshots and a tolerant image comparison. The event, screenshot and
// comparison helpers are in the pellomar_ui_testing library, for tests only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace plat::ui::testing {

// Runs the loop until nothing is pending (at most `ms` milliseconds of waiting
// for more work when ms > 0).
void pump(int ms = 0);

// Moves the real pointer to the screen's bottom-right corner, away from the
// windows tests make (centred ones included), so that it crosses none of them.
void park_pointer();

// Pointer events at a point of the window's client area, delivered the way
// the window system delivers them: mouse_move, left_down, left_up,
// left_double, right_down, right_up or mouse_leave.
bool mouse(Window window, uint32_t message, Point p);
// A click on a system button (Kind::button), as its own widget reports it.
bool click_button(Window window);
// The close box of a top-level window.
bool close_box(Window window);

// The message box being shown, if any: its caption and text, and an answer
// with one of its button ids (id::ok, ...).
struct MessageBoxInfo {
    std::u16string caption, text;
    std::vector<std::u16string> buttons;
};
std::optional<MessageBoxInfo> current_message_box();
bool answer_message_box(int button_id);

// Busy runs (run_while_busy): the input events this process has held back
// so far and whether the busy cursor is up; any thread may ask. And whether
// a window shows the busy cursor now (UI thread).
int held_input_count();
bool busy_cursor_shown();
bool shows_busy_cursor(Window window);

// The popup menu being shown: its entries' texts and check marks, and
// choosing one by id.
std::vector<std::u16string> open_menu_texts();
std::vector<bool> open_menu_checks();
bool choose_menu_item(int id);
// The labels of a menu bar's menus as the window system shows them, with
// its own mnemonic marks ("文件(_F)").
std::vector<std::string> menu_bar_labels(Window window);
// Activates an entry of a window's menu bar, as a click on it would.
bool activate_menu_bar_item(Window window, int id);

// The file-or-folder picker being shown: answer with a host path (a file, or
// the folder via "选择此文件夹"), or cancel with nullopt.
bool answer_picker(const std::optional<std::string>& host_path, bool as_folder);

// An image to draw on with the same drawing context paint gets, for tests of
// drawing code without a window.
class Canvas {
  public:
    virtual ~Canvas() = default;
    virtual DrawContext& dc() = 0;
    virtual Colour pixel(int x, int y) = 0;
    virtual bool save_png(const std::string& path) = 0;
};
// White to begin with.
std::unique_ptr<Canvas> canvas(int width, int height);

// Renders a top-level window's client area (its children included) into a
// PNG file, the way it is drawn on the screen.
bool screenshot(Window window, const std::string& png_path);

// Screenshot tests: takes the window's screenshot as <name>.png in the
// temporary folder and compares it with the kept docs/screenshots/<name>.png;
// the picture taken is removed again unless it differs.
// With PELLOMAR_UPDATE_SCREENSHOTS=1 in the environment the kept picture is
// replaced instead (look at it before committing it). False when they differ
// or nothing is kept; `detail` then says why.
bool matches_kept_screenshot(Window window, const std::string& name, std::string* detail = nullptr,
                             double max_share = 0.02);

// Compares two PNG files: how many pixels differ by more than `tolerance` in
// any channel. Font rendering differs slightly between machines, so callers
// allow a small share of differing pixels.
struct ImageDiff {
    bool readable = false;
    bool same_size = false;
    long differing = 0;
    long total = 0;
    double share() const { return total ? double(differing) / total : 1.0; }
};
ImageDiff compare_images(const std::string& png_a, const std::string& png_b, int tolerance = 48);
// compare_images and a share of differing pixels at most max_share.
bool images_match(const std::string& png_a, const std::string& png_b, double max_share = 0.02,
                  int tolerance = 48);

// ------------------------------------------------------------- list controls

// A person's click on a list view's row, over its text (row -1: the empty
// space after the rows): msg::left_up for a click (press and release),
// msg::left_double for a double click, msg::right_up for a right click;
// control holds Ctrl down meanwhile.
bool click_list_row(Window list_view, int row, uint32_t message, bool control = false);
// The row with the focus, selected or not; -1 for none.
int list_view_focused_row(Window list_view);
// What the list view shows: a row's text in a column, the columns of the
// details view, a row's picture in the 16- or 32-pixel views ((0, 0) for
// none), and whether the details view is the one shown.
std::u16string list_view_text(Window list_view, int row, int column);
struct ListColumn {
    std::u16string title;
    int width = 0;
    int align = 0;  // list_align
    bool operator==(const ListColumn&) const = default;
};
std::vector<ListColumn> list_view_columns(Window list_view);
Size list_view_icon_size(Window list_view, int row, bool large);
bool list_view_shows_details(Window list_view);
// The view mode shown (list_view_mode), -1 for a window that is no list view.
int list_view_shown_mode(Window list_view);

// Picks a day as a person does: opens the calendar with the arrow, turns to
// the month and clicks the day.
bool pick_date(Window date_picker, int year, int month, int day);
// Types into the date's box and presses Enter.
bool type_date(Window date_picker, std::u16string_view text);
std::u16string date_picker_text(Window date_picker);
// Whether the calendar is open.
bool date_picker_calendar_shown(Window date_picker);

// A person's click on a list box's row (double: a double click).
bool click_list_box_row(Window list_box, int index, bool double_click = false);

// ------------------------------------------------------- pixels of a window

// A top-level window's client area as its screenshot shows it, pixel by
// pixel, for tests that look at the colour at a point.
struct Picture {
    int width = 0, height = 0;
    std::vector<Colour> pixels;  // rows from the top
    Colour at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
std::optional<Picture> picture_of(Window window);

}  // namespace plat::ui::testing
