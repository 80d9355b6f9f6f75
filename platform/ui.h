// The window system as the desktop programs' toolkit needs it: windows that
// deliver numbered messages to one handler each, timers, nested modal loops,
// the drawing context handed to paint, bitmaps and fonts, message boxes,
// menus, the file-or-folder picker, opening files with their default
// application and the user's special folders.
//
// Messages keep the numbers the toolkit's windows were designed around (mouse
// move 0x200, close 16, timer 0x113, ...), so the toolkit routes them to its
// slots without knowing which window system sits below.
//
// Everything here runs on the one UI thread: the thread that called init().
// A Window is a handle, not an owner: a stale handle (its window destroyed)
// is harmless and makes every call on it do nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

// ---------------------------------------------------------------- geometry

// right and bottom are exclusive.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    int cx = 0, cy = 0;
    bool operator==(const Size&) const = default;
};

// 0x00BBGGRR, as the design's text and skin colours are written.
using Colour = uint32_t;
constexpr Colour rgb(int r, int g, int b) {
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

// ------------------------------------------------------------------ messages

namespace msg {
constexpr uint32_t destroy = 0x0002;
constexpr uint32_t size = 0x0005;
constexpr uint32_t paint = 0x000F;
constexpr uint32_t close = 0x0010;
constexpr uint32_t notify = 0x004E;
constexpr uint32_t command = 0x0111;
constexpr uint32_t timer = 0x0113;
constexpr uint32_t mouse_move = 0x0200;
constexpr uint32_t left_down = 0x0201;
constexpr uint32_t left_up = 0x0202;
constexpr uint32_t left_double = 0x0203;
constexpr uint32_t right_down = 0x0204;
constexpr uint32_t right_up = 0x0205;
constexpr uint32_t right_double = 0x0206;
constexpr uint32_t mouse_leave = 0x02A3;  // 675
constexpr uint32_t mouse_enter = 0x02A4;  // 676: made by the toolkit's hover rule
constexpr uint32_t user = 0x0400;         // first number free for a program's own messages
}  // namespace msg

// Key and button state sent with mouse messages (wparam).
namespace mk {
constexpr uintptr_t left = 0x1, right = 0x2, shift = 0x4, control = 0x8, middle = 0x10;
}

// Notification codes the window system's own controls send with msg::command.
namespace notify_code {
constexpr uint32_t clicked = 0;      // a push button, or a menu entry chosen
constexpr uint32_t changed = 0x300;  // an edit's text changed
}  // namespace notify_code

class DrawContext;

// The header of msg::notify (its lparam points to one).
struct NotifyHeader {
    uintptr_t from = 0;  // the sending Window
    uintptr_t id = 0;    // its child id
    uint32_t code = 0;
};

// One message as the window's handler receives it. For mouse messages `point`
// is in client coordinates and lparam packs it as the signed 16-bit pair
// (x | y << 16); for msg::paint `dc` is the context to paint with.
struct Message {
    uint32_t id = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    Point point;
    DrawContext* dc = nullptr;
};

// -------------------------------------------------------------------- windows

enum class Window : uintptr_t { none = 0 };

// The one procedure of a window. Unhandled messages go to default_handling().
class Handler {
  public:
    virtual intptr_t handle(Window window, const Message& m) = 0;

  protected:
    ~Handler() = default;
};

// What a window is. toolkit windows are drawn by their handler; the others
// are the window system's own controls, which draw themselves and report to
// their parent's handler with msg::command (id, notify_code). The list
// controls are described in their own section below.
enum class Kind { toolkit, button, edit, list_view, date_picker, list_box };

// Style bits keep their classic values so the toolkit's callers can pass the
// numbers they were designed with.
namespace style {
constexpr uint32_t overlapped_window = 0x00CF0000;
constexpr uint32_t popup = 0x80000000;
constexpr uint32_t child = 0x40000000;
constexpr uint32_t visible = 0x10000000;
constexpr uint32_t disabled = 0x08000000;
constexpr uint32_t clip_children = 0x02000000;
constexpr uint32_t caption = 0x00C00000;
constexpr uint32_t border = 0x00800000;
constexpr uint32_t sys_menu = 0x00080000;
constexpr uint32_t sizing = 0x00040000;  // a resizable frame
constexpr uint32_t minimize_box = 0x00020000;
constexpr uint32_t maximize_box = 0x00010000;
constexpr uint32_t edit_password = 0x0020;
}  // namespace style

struct Menu;

struct WindowParams {
    Kind kind = Kind::toolkit;
    std::u16string_view title;
    uint32_t style = 0;
    uint32_t ex_style = 0;
    // Client area: relative to the parent's client area for a child, on the
    // screen for a top-level window.
    Rect rect;
    // The parent (style::child) or the owner (a top-level window) or none.
    Window parent = Window::none;
    uintptr_t id = 0;                // a child's id, sent with its notifications
    const Menu* menu_bar = nullptr;  // top-level windows only; copied
    Handler* handler = nullptr;      // may be bound later with set_handler
};

// Starts the window system once. False when there is no display.
bool init();
// The screen's work area (the full-screen client size of a maximised window).
Size screen_size();

// none (errno set) on failure.
Window create_window(const WindowParams& params);
// The handler receives msg::destroy with the window still alive, then every
// child does; afterwards the handle is stale. No message reaches a window's
// handler after its msg::destroy or after set_handler(window, nullptr).
void destroy_window(Window window);
void set_handler(Window window, Handler* handler);
bool is_window(Window window);
Window parent_of(Window window);
// close (default): destroy; anything else: 0.
intptr_t default_handling(Window window, const Message& m);

// Moves a child within its parent's client area, or a top-level window's
// client area on the screen.
void move_window(Window window, Rect rect, bool repaint);
Rect client_rect(Window window);  // (0, 0, width, height)
Rect window_rect(Window window);  // on the screen, the frame included
Point client_to_screen(Window window, Point p);
Point screen_to_client(Window window, Point p);
void set_text(Window window, std::u16string_view text);
std::u16string get_text(Window window);
void show_window(Window window, bool show);
bool is_visible(Window window);
void enable_window(Window window, bool enable);
bool is_enabled(Window window);
// Asks for msg::paint soon; update_window paints what is pending now.
void invalidate(Window window);
void update_window(Window window);
// Raises and focuses a top-level window.
void set_foreground(Window window);
// The toolkit top-level window with exactly this title, or none.
Window find_window(std::u16string_view title);

enum class Cursor { arrow, hand, wait };
void set_cursor(Window window, Cursor cursor);
// Where the pointer is on the screen (a context menu opens there).
Point cursor_position();

// The icon every top-level window shows (a BMP or PNG file); false if unreadable.
bool set_default_icon(const std::string& host_path);

// Delivered to the window's handler from the loop, after what is queued.
void post_message(Window window, uint32_t id, uintptr_t wparam, intptr_t lparam);
// Delivered now; the handler's result.
intptr_t send_message(Window window, uint32_t id, uintptr_t wparam, intptr_t lparam);

// -------------------------------------------------------------- loops, timers

// Runs the loop until post_quit; returns its code. Calls nest: post_quit ends
// the innermost loop running, after the messages already queued.
int run_loop();
void post_quit(int code);
// Runs what is pending without waiting (used while a request blocks).
void process_pending();

// Runs work on another thread and returns when it has finished. Meanwhile
// the windows go on painting and answering the window system (resizes,
// exposes, pings), show the busy cursor (once the work has taken a moment),
// and everything a person does waits: pointer, keys and close boxes, tray
// clicks and activations from other processes are held and delivered in
// order after the work, as are posted messages and due timer ticks (merged
// into one). work must not touch windows. Called while busy already, or
// before init(), the work runs in place.
void run_while_busy(const std::function<void()>& work);
// The same with the work run by a thread of the caller's: post hands the job
// (the work, then the wake-up of this loop) to that thread, which must run
// it. A program that asks the engine often keeps one thread for it instead
// of starting one per request.
void run_while_busy(const std::function<void()>& work,
                    const std::function<void(std::function<void()> job)>& post);

// msg::timer (wparam = id) every interval_ms until killed or the window is
// destroyed; setting an id again restarts it. Ticks that fall due while the
// thread is busy are merged into one. Timers fire inside nested loops too.
bool set_timer(Window window, uintptr_t id, uint32_t interval_ms);
void kill_timer(Window window, uintptr_t id);

// ------------------------------------------------------------- drawing context

class Bitmap {
  public:
    virtual ~Bitmap() = default;
    // For a masked bitmap the picture's size: half the file's height.
    virtual Size size() const = 0;
};
// A 24-bit (or any) BMP file; masked: the picture over its AND mask (the mask
// half black where the picture shows). Null when it cannot be read.
std::shared_ptr<Bitmap> load_bitmap(const std::string& host_path, bool masked);

struct FontDesc {
    std::u16string face = u"宋体";
    int height = 12;  // the line's height in pixels, like a GDI cell height
    bool bold = false;
    bool underline = false;
};
class Font {
  public:
    virtual ~Font() = default;
    virtual const FontDesc& desc() const = 0;
};
std::shared_ptr<Font> create_font(const FontDesc& desc);

// Text format bits.
namespace dt {
constexpr uint32_t centre = 0x1;
constexpr uint32_t right = 0x2;
constexpr uint32_t vcentre = 0x4;
constexpr uint32_t bottom = 0x8;
constexpr uint32_t word_break = 0x10;
constexpr uint32_t single_line = 0x20;
constexpr uint32_t no_clip = 0x100;
constexpr uint32_t calc_rect = 0x400;
constexpr uint32_t no_prefix = 0x800;
constexpr uint32_t end_ellipsis = 0x8000;
}  // namespace dt

// What paint draws with. Coordinates are the window's client coordinates in
// whole pixels. Bitmaps are copied with nearest-neighbour filtering and never
// read outside the source rectangle.
class DrawContext {
  public:
    virtual ~DrawContext() = default;

    virtual void fill_rect(Rect r, Colour c) = 0;
    // A one-pixel outline just inside r.
    virtual void frame_rect(Rect r, Colour c) = 0;
    // From (x1, y1) up to but not including (x2, y2), one pixel wide.
    virtual void line(int x1, int y1, int x2, int y2, Colour c) = 0;
    // A filled polygon with a one-pixel outline (pass the fill colour for none).
    virtual void polygon(std::span<const Point> points, Colour outline, Colour fill) = 0;

    // The src part of the bitmap stretched onto dst.
    virtual void draw_bitmap(const Bitmap& b, Rect dst, Rect src) = 0;
    // Unscaled: the bitmap's area from (src_x, src_y) at dst's top-left, dst-sized.
    virtual void blit(const Bitmap& b, Rect dst, int src_x, int src_y) = 0;

    // Text: the font and colour stay selected until changed.
    virtual void set_font(const std::shared_ptr<Font>& f) = 0;
    virtual void set_text_colour(Colour c) = 0;
    // Draws text in r with the dt:: bits. With dt::calc_rect nothing is drawn
    // and the result is r with its right and bottom moved to fit the text
    // (its width when breaking words); otherwise the result is r. Lines break
    // at "\n" unless dt::single_line; "&x" underlines x unless dt::no_prefix.
    virtual Rect draw_text(Rect r, std::u16string_view text, uint32_t format) = 0;
    // The size draw_text(calc_rect) gives from an empty rectangle.
    Size measure_text(std::u16string_view text, uint32_t format) {
        Rect r = draw_text(Rect{}, text, format | dt::calc_rect);
        return {r.width(), r.height()};
    }

    // The system marks of check boxes and options, drawn in r (12 by 12 in
    // the toolkit), in one consistent style.
    virtual void check_box(Rect r, bool checked, bool enabled) = 0;
    virtual void option_mark(Rect r, bool selected, bool enabled) = 0;
    // A drop-down's filled triangle pointing down, in the piece r.
    virtual void dropdown_arrow(Rect r, Colour c) = 0;

    // Nested clip regions.
    virtual void push_clip(Rect r) = 0;
    virtual void pop_clip() = 0;
};

// A context that measures text outside paint (draws nowhere).
std::unique_ptr<DrawContext> measure_context();

// ---------------------------------------------------------------------- menus

struct MenuItem {
    std::u16string text;  // "&" marks the mnemonic ("文件(&F)"), "&&" is "&"
    int id = 0;           // sent as msg::command (notify_code::clicked, id & 0xFFFF)
    bool checked = false;
    bool separator = false;
    bool disabled = false;
    std::vector<MenuItem> items;  // a submenu when not empty
};
struct Menu {
    std::vector<MenuItem> items;
};

// Only a top-level window has a menu bar; its choices go to its handler.
void set_menu_bar(Window window, const Menu& menu);

enum PopupAlign : uint32_t {
    align_left = 0,
    align_right = 0x8,
    align_top = 0,
    align_bottom = 0x20
};
// Shows the menu with its corner at the screen point and returns when it
// closes; the choice then arrives at owner as msg::command (clicked, id).
void popup_menu(Window owner, const Menu& menu, Point screen, uint32_t align);

// ----------------------------------------------------------------- dialogs

namespace mb {
constexpr uint32_t ok = 0x0, ok_cancel = 0x1, yes_no_cancel = 0x3, yes_no = 0x4;
constexpr uint32_t icon_error = 0x10, icon_question = 0x20, icon_warning = 0x30,
                   icon_information = 0x40;
}  // namespace mb
namespace id {
constexpr int ok = 1, cancel = 2, yes = 6, no = 7;
}
// A modal box over owner (may be none) with the buttons "确定", "取消", "是",
// "否" whatever the locale. Returns the id of the button; closing it counts
// as the cancel button, or ok when it has only ok. Timers go on firing.
int message_box(Window owner, std::u16string_view text, std::u16string_view caption, uint32_t type);

// A file or the folder being shown ("选择此文件夹"); the host path, or
// nothing when cancelled.
std::optional<std::string> pick_file_or_folder(Window owner, std::u16string_view title);

// ------------------------------------------------------------ desktop services

// Opens a file or folder with the desktop's default application for its type.
enum class OpenResult { ok, not_found, no_association, access_denied, failed };
OpenResult open_with_default(const std::string& host_path);

// Opens a web address ("https://..." or "http://...") in the desktop's
// browser; false for any other scheme or when nothing can open it.
bool open_web_address(std::string_view address);

// One program per desktop: claims `name` for this login session (the one
// the engine and its named objects belong to: PELLOMAR_SESSION when set) on
// the desktop's session bus, as a GtkApplication. The first process to
// claim it gets true and from then on on_activate runs on the UI thread, like
// input, whenever a later start asks for it (activate_first_instance). A
// later process gets false. True as well when the desktop has no session
// bus: every start then runs on its own. After init(); once per process.
bool claim_single_instance(std::string_view name, std::function<void()> on_activate);
// From a process whose claim found another: asks that one to run its
// on_activate. Returns once the request has left; false when it could not.
bool activate_first_instance();
// The application id the claim registers ("io.pellomar.<name>.s<session>").
std::string single_instance_id(std::string_view name);

enum class SpecialFolder { desktop, documents };
// The user's XDG folder, or the home folder when it has none.
std::string special_folder(SpecialFolder which);

// ==================================================================== lists
//
// The window system's own collection controls, made by create_window with
// their Kind as children of a toolkit window, and the icons of their rows.
// Each keeps the classic control's model: rows carry an application value
// (`data`) that the control never interprets; they report to their parent
// as below. A call on a window of another kind does nothing (or answers
// -1, 0, empty).

// Pictures for list rows, drawn by the control at their size.
class Icon {
  public:
    virtual ~Icon() = default;
    virtual Size size() const = 0;
};
// The desktop icon theme's icon of this name ("drive-removable-media") at
// size pixels square; null when the theme has none.
std::shared_ptr<Icon> theme_icon(const std::string& name, int size);
// A picture file (PNG, BMP, SVG) scaled to size pixels square; null when
// unreadable.
std::shared_ptr<Icon> load_icon(const std::string& host_path, int size);

// What the desktop shows for a file or folder of this name, from the name
// alone: nothing at that path is looked at, so names of files that exist
// only in a backup get their icons too.
struct FileTypeInfo {
    std::u16string display_name;  // the name's last part ("a.txt" of "C:\docs\a.txt")
    std::u16string type_name;     // "纯文本文档", "文件夹", "XYZ 文件"
    std::shared_ptr<Icon> small_icon, large_icon;  // 16 and 32 pixels
};
FileTypeInfo file_type_info(std::u16string_view name, bool folder);

// Notification codes of msg::notify from the list controls (NotifyHeader's
// code; wparam is the control's id).
namespace list_notify {
constexpr uint32_t click = 0xFFFE;         // left button released over a list view
constexpr uint32_t double_click = 0xFFFD;  // left double click
constexpr uint32_t right_click = 0xFFFB;   // right button released, the row below selected first
constexpr uint32_t date_changed = 0xFD09;  // the person picked another date
}  // namespace list_notify

// Command codes (msg::command) of a list box.
namespace list_box_code {
constexpr uint32_t selection_changed = 1;  // by the person, not by list_box_select
constexpr uint32_t double_click = 2;
}  // namespace list_box_code

// ------------------------------------------------------------- list view
//
// Rows of icons and texts in one of five views: details (a row per item, one
// text per column under a header), or a flow of icons with the first column's
// text. Single selection; the selected row stays marked without focus.

namespace list_view_mode {
constexpr int icon = 0;        // 32-pixel icons, text below
constexpr int details = 1;     // columns
constexpr int small_icon = 2;  // 16-pixel icons, text beside
constexpr int list = 3;        // 16-pixel icons, text beside
constexpr int tile = 4;        // 32-pixel icons, the first three columns' texts beside
}  // namespace list_view_mode
namespace list_align {
constexpr int left = 0, right = 1, centre = 2;
}

// Adds a column at index (clamped to the columns there are) of width pixels;
// a column's texts are empty until set.
void list_view_insert_column(Window w, int index, std::u16string_view title, int width, int align);
void list_view_set_mode(Window w, int mode);
// Inserts a row at index (clamped); its icons (either may be null) show in
// the 16-pixel and 32-pixel views. Returns the row's index, or -1.
int list_view_insert_row(Window w, int index, uintptr_t data, const std::shared_ptr<Icon>& small,
                         const std::shared_ptr<Icon>& large);
void list_view_set_text(Window w, int row, int column, std::u16string_view text);
// Removes every row with its icons.
void list_view_delete_all(Window w);
int list_view_count(Window w);
// The row's data; 0 for a row that is not there.
uintptr_t list_view_data(Window w, int row);
// The row that has the focus (the keyboard's cursor) if it is also
// selected, else -1.
int list_view_selected(Window w);

// ------------------------------------------------------------ date picker
//
// A date in a text box with a calendar that drops down from it. It starts
// on today; picking a day closes the calendar and sends date_changed.

struct DateValue {
    int year = 1970, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0;
    bool operator==(const DateValue&) const = default;
};
// The text's form: "yyyy", "yy", "MM", "M", "dd", "d" stand for the date's
// fields, text in single quotes and any other character as it is.
void date_picker_set_format(Window w, std::u16string_view format);
// The date picked, at midnight.
DateValue date_picker_get(Window w);
// Shows the date (its time is ignored); sends nothing.
void date_picker_set(Window w, const DateValue& date);

// --------------------------------------------------------------- list box
//
// Texts kept sorted the way the person's language sorts them (the locale's
// collation: case does not decide before letters do), in a bordered box
// that scrolls.

// Adds a row in its sorted place and returns that index, or -1.
int list_box_add(Window w, std::u16string_view text, uintptr_t data);
void list_box_reset(Window w);
int list_box_count(Window w);
std::u16string list_box_text(Window w, int index);
// The row's data; 0 for a row that is not there.
uintptr_t list_box_data(Window w, int index);
// The selected row, or -1.
int list_box_selection(Window w);
// Selects a row (-1 or any index not there: none); sends nothing.
void list_box_select(Window w, int index);

}  // namespace plat::ui

// ======================================================================= tray
// An icon in the desktop's notification area and the desktop's notifications.
// The icon is shown through the StatusNotifierItem protocol on the session
// bus wherever a watcher runs (KDE, Xfce, Cinnamon, Ubuntu's desktop) and as
// an XEmbed status icon otherwise; it moves between the two as watchers come
// and go, and registers again with a watcher that appears later. UI thread,
// after init().
namespace plat::ui {

enum class TrayIcon : uintptr_t { none = 0 };

// What the desktop asks of an icon. Called from the loop after the desktop's
// request has been answered, so a handler may run a popup menu or a modal
// box. Points are on the screen.
class TrayHandler {
  public:
    // A left click (the host's activation).
    virtual void tray_activate(TrayIcon icon, Point screen) = 0;
    // A right click: `screen` is where the program's popup menu belongs (for
    // popup_menu with align_right | align_bottom).
    virtual void tray_menu(TrayIcon icon, Point screen) = 0;
    // A host shows the icon again after it had been lost (the panel was
    // restarted: what Windows announces as "TaskbarCreated"). It is shown
    // with its current picture and tip already; the handler may set them.
    virtual void tray_host_appeared(TrayIcon icon) = 0;

  protected:
    ~TrayHandler() = default;
};

struct TrayParams {
    std::u16string_view title;  // the program's name in the desktop's lists of icons
    std::string picture;        // host path of a PNG or SVG file; empty for none
    std::u16string_view tip;
    TrayHandler* handler = nullptr;  // must outlive the icon
};
// none when the window system is not started. A picture that cannot be read
// leaves the icon without one.
TrayIcon add_tray_icon(const TrayParams& params);
void remove_tray_icon(TrayIcon icon);
// An empty path takes the picture away; false, with the old picture kept,
// when the file cannot be read.
bool set_tray_picture(TrayIcon icon, const std::string& picture);
void set_tray_tip(TrayIcon icon, std::u16string_view tip);

// A balloon: a desktop notification with a title, a text and the icon of a
// message box (mb::icon_information, mb::icon_warning, mb::icon_error; any
// other value shows the information icon). Each call shows one; never waits.
void show_notification(std::u16string_view title, std::u16string_view text, uint32_t icon);

}  // namespace plat::ui
