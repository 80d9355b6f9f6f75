// What the GTK implementation of platform/ui.h shares between its files.
// Only platform/linux/ui_*.cpp include this (and so GTK).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace plat::ui::gtk {

// One window's record. Handles map to records through a table, so a stale
// handle finds nothing.
struct WindowRec {
    Window handle = Window::none;
    Kind kind = Kind::toolkit;
    bool top = false;
    GtkWidget* frame = nullptr;  // top-level: the GtkWindow
    GtkWidget* box = nullptr;    // top-level: menu bar above the view
    GtkWidget* menu_bar = nullptr;
    GtkWidget* view = nullptr;     // toolkit windows: our container that paints and takes input
    GtkWidget* control = nullptr;  // button and edit: the GTK widget
    Window parent = Window::none;  // parent (child) or owner (top-level)
    Handler* handler = nullptr;
    std::u16string title;
    Rect rect;  // a child's place in its parent's client area; a top-level's client area on the
                // screen
    uint32_t style = 0;
    uintptr_t id = 0;
    bool visible = false;
    bool enabled = true;
    bool dying = false;
    Cursor cursor = Cursor::arrow;

    // The widget placed in the parent (or the GtkWindow).
    GtkWidget* outer() const { return top ? frame : (view ? view : control); }
};

WindowRec* find(Window window);
WindowRec* find_widget(GtkWidget* widget);
// Sends a message to a live window's handler; 0 when it has none.
intptr_t deliver(WindowRec* rec, const Message& m);

// The ids of a window's running timers.
std::vector<uintptr_t> timers_of(Window window);

// A drawing context over a cairo context (borrowed; the caller keeps it).
std::unique_ptr<DrawContext> cairo_context(cairo_t* cr);

// Makes GTK mnemonics ("_F") out of the design's ("&F").
std::string mnemonic_label(std::u16string_view text);

// The GtkWindow a dialog should sit over, or null.
GtkWindow* frame_of(Window window);

// The list controls (ui_list*.cpp): whether a kind is one of them, and the
// widget that stands for such a window in its parent.
bool is_list_kind(Kind kind);
GtkWidget* make_list_control(WindowRec* rec, const WindowParams& params);

// ------------------------------------------------------------ busy runs
//
// While run_while_busy waits for its work (ui_busy.cpp), only drawing and the
// window system's own events are served; what would run a program's handler
// for a person's action waits for the end.

bool busy();
// Runs fn now, or after the busy run when one is on.
void run_when_not_busy(std::function<void()> fn);
// The loop's part of the end of a busy run (ui_loop.cpp): posted messages
// and the timer ticks that fell due meanwhile, each timer's merged into one.
void resume_loop_after_busy();
// The input events held so far in this process (tests).
int held_input_count();
// The cursor busy windows show, and whether it is up (any thread may ask).
GdkCursor* busy_cursor();
bool busy_cursor_shown();

// ------------------------------------------------------ system controls' look

// The style sheet that gives the system controls inside toolkit windows the
// toolkit's font and lets them take the small sizes the windows give them.
// Run once, when the window system starts.
void install_control_style();

}  // namespace plat::ui::gtk
