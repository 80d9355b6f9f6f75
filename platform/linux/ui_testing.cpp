// Test support: pointer events and close requests put into GDK's own event
// queue (so they travel the same way as a person's), screenshots drawn by
// GTK itself into an image, and a tolerant comparison of two PNG files.
#include "platform/ui_testing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/ui_internal.h"
#include "platform/linux/ui_list_internal.h"

namespace plat::ui::testing {
using namespace gtk;

namespace {

// Plays the person at the screen and judges what is drawn. mouse() and close_box() build GDK
// events, queue them and run the loop until the queue is empty or a time limit passes, so a test
// can check the effect straight afterwards. The pointer's window and the held buttons are
// remembered between mouse() calls, so their order matters as it does with a real mouse. For
// pictures, screenshot() draws a view into a PNG, compare_images() counts the pixels that differ,
// and matches_kept_screenshot() combines the two against a stored image.
GdkEvent* pointer_event(GdkEventType type, GdkWindow* gw, Point p, Point root, guint state,
                        guint button) {
    GdkEvent* e = gdk_event_new(type);
    GdkDisplay* d = gdk_window_get_display(gw);
    GdkDevice* dev = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    switch (type) {
        case GDK_MOTION_NOTIFY:
            // The event owns this reference; gdk_event_free() drops it again.
            e->motion.window = GDK_WINDOW(g_object_ref(gw));
            e->motion.x = p.x;
            e->motion.y = p.y;
            e->motion.x_root = root.x;
            e->motion.y_root = root.y;
            e->motion.state = state;
            e->motion.time = GDK_CURRENT_TIME;
            break;
        case GDK_LEAVE_NOTIFY:
        case GDK_ENTER_NOTIFY:
            e->crossing.window = GDK_WINDOW(g_object_ref(gw));
            e->crossing.x = p.x;
            e->crossing.y = p.y;
            e->crossing.x_root = root.x;
            e->crossing.y_root = root.y;
            e->crossing.mode = GDK_CROSSING_NORMAL;
            e->crossing.detail = GDK_NOTIFY_NONLINEAR;
            e->crossing.state = state;
            e->crossing.time = GDK_CURRENT_TIME;
            break;
        // Press, double press and release share the button layout, so one branch fills all three.
        default:
            e->button.window = GDK_WINDOW(g_object_ref(gw));
            e->button.x = p.x;
            e->button.y = p.y;
            e->button.x_root = root.x;
            e->button.y_root = root.y;
            e->button.button = button;
            e->button.state = state;
            e->button.time = GDK_CURRENT_TIME;
            break;
    }
    // A new event has no device. Both are set because GTK may ask for the logical pointer or for
    // the source behind it.
    gdk_event_set_device(e, dev);
    gdk_event_set_source_device(e, dev);
    return e;
}

// GDK holds pointer motion back until the window's next frame; wait (a
// little) until the queue has given out everything put into it.
void deliver_queued() {
    // The monotonic clock counts microseconds, so this is two seconds from now. The limit ends the
    // wait even if handlers keep producing new events.
    gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    for (;;) {
        pump();
        // Peeking returns a copy, which has to be freed although the event itself stays queued.
        GdkEvent* next = gdk_event_peek();
        if (!next) break;
        gdk_event_free(next);
        if (g_get_monotonic_time() > end) break;
        g_usleep(1000);
    }
}

// The last motion event in GDK's queue waits for the window's next frame
// (to be merged with later ones) and is not even seen as pending until then:
// ask for that frame and wait for it, so the move has arrived when mouse()
// returns, like any other event.
void flush_motion(GdkWindow* gw) {
    // Without a frame clock there is no frame to wait for.
    GdkFrameClock* clock = gdk_window_get_frame_clock(gw);
    if (!clock) return;
    bool flushed = false;
    // Connected before the frame is requested, so the signal cannot be missed.
    gulong id = g_signal_connect_swapped(clock, "resume-events",
                                         G_CALLBACK(+[](bool* f) { *f = true; }), &flushed);
    gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
    gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    // The iteration does not block, or the time limit would go unchecked while nothing happens;
    // the short sleep keeps the wait from spinning.
    while (!flushed && g_get_monotonic_time() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
    // The handler points to a local variable and must be gone before the function returns.
    g_signal_handler_disconnect(clock, id);
}

}  // namespace

// What a real pointer would have done before: the window it is in (it
// cannot move in a window without entering it first) and the buttons held
// (motion while a button is down carries it in its state).
static Window pointer_in = Window::none;
// A mask of GDK button bits, changed only after the event for a press or release has been built.
static guint held = 0;

// The point is relative to the window's client area. False means that nothing was queued: the
// window is unknown, dying or not realized, or the message is not a pointer message.
bool mouse(Window window, uint32_t message, Point p) {
    WindowRec* r = find(window);
    if (!r || r->dying || !r->view || !gtk_widget_get_realized(r->view)) return false;
    GdkWindow* gw = gtk_widget_get_window(r->view);
    GdkDisplay* d = gdk_window_get_display(gw);
    Point root = client_to_screen(window, p);
    std::vector<GdkEvent*> events;
    // Entering is sent once for each change of window, ahead of the event itself. Leaving has to
    // be asked for with mouse_leave.
    if (message != msg::mouse_leave && pointer_in != window) {
        events.push_back(pointer_event(GDK_ENTER_NOTIFY, gw, p, root, held, 0));
        pointer_in = window;
    }
    switch (message) {
        case msg::mouse_move:
            events.push_back(pointer_event(GDK_MOTION_NOTIFY, gw, p, root, held, 0));
            break;
        case msg::left_down:
        case msg::right_down: {
            bool left = message == msg::left_down;
            // An event's state tells which buttons were down before it. In a left drag the press
            // carries no button, while the motion and the release both carry button 1. GDK numbers
            // the left button 1 and the right one 3.
            events.push_back(pointer_event(GDK_BUTTON_PRESS, gw, p, root, held, left ? 1 : 3));
            held |= left ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
            break;
        }
        case msg::left_up:
        case msg::right_up: {
            bool left = message == msg::left_up;
            events.push_back(pointer_event(GDK_BUTTON_RELEASE, gw, p, root, held, left ? 1 : 3));
            held &= ~(left ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK);
            break;
        }
        case msg::left_double:
        case msg::right_double: {
            guint b = message == msg::left_double ? 1 : 3;
            // GDK reports the second click as an ordinary press followed by the double press. The
            // button then counts as held, so a matching up message has to follow.
            events.push_back(pointer_event(GDK_BUTTON_PRESS, gw, p, root, held, b));
            events.push_back(pointer_event(GDK_2BUTTON_PRESS, gw, p, root, held, b));
            held |= b == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
            break;
        }
        case msg::mouse_leave:
            events.push_back(pointer_event(GDK_LEAVE_NOTIFY, gw, p, root, held, 0));
            if (pointer_in == window) pointer_in = Window::none;
            break;
        default:
            // An enter event may already have been built; it is freed here because it will not be
            // queued.
            for (GdkEvent* e : events) gdk_event_free(e);
            return false;
    }
    for (GdkEvent* e : events) {
        // The queue takes a copy, so ours is freed at once.
        gdk_display_put_event(d, e);
        gdk_event_free(e);
    }
    if (message == msg::mouse_move) flush_motion(gw);
    deliver_queued();
    return true;
}

// Emits GTK's click directly, with no pointer events, so the pointer's position and the remembered
// buttons play no part.
bool click_button(Window window) {
    WindowRec* r = find(window);
    if (!r || r->dying || r->kind != Kind::button) return false;
    gtk_button_clicked(GTK_BUTTON(r->control));
    pump();
    return true;
}

void park_pointer() {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return;
    GdkDevice* dev = gdk_seat_get_pointer(gdk_display_get_default_seat(d));
    Size s = screen_size();
    // Coordinates start at 0, so on a screen 1920 wide the last column is 1919. The sync makes the
    // server carry out the move before the test goes on.
    gdk_device_warp(dev, gdk_display_get_default_screen(d), s.cx - 1, s.cy - 1);
    gdk_display_sync(d);
}

// True means that the request was delivered, not that the window closed: its handler may decide
// otherwise. The record is not used after delivery, since the window may be gone by then.
bool close_box(Window window) {
    WindowRec* r = find(window);
    if (!r || r->dying || !r->top || !gtk_widget_get_realized(r->frame)) return false;
    GdkEvent* e = gdk_event_new(GDK_DELETE);
    e->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(r->frame)));
    e->any.send_event = TRUE;
    gdk_display_put_event(gdk_window_get_display(e->any.window), e);
    gdk_event_free(e);
    deliver_queued();
    return true;
}

int held_input_count() {
    // The qualifier is needed: without it the name would find this very function and call it
    // without end.
    return gtk::held_input_count();
}

bool busy_cursor_shown() {
    return gtk::busy_cursor_shown();
}

bool shows_busy_cursor(Window window) {
    WindowRec* r = find(window);
    if (!r || r->dying || !r->view || !gtk_widget_get_realized(r->view)) return false;
    // Compares the cursor objects themselves, not how they look.
    return gdk_window_get_cursor(gtk_widget_get_window(r->view)) == busy_cursor();
}

bool screenshot(Window window, const std::string& png_path) {
    WindowRec* r = find(window);
    if (!r || r->dying || !r->view) return false;
    pump();
    GtkAllocation a;
    gtk_widget_get_allocation(r->view, &a);
    // GTK gives a widget a size of 1 by 1 until it has been laid out, so there is nothing to draw
    // yet.
    if (a.width <= 1 || a.height <= 1) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_t* cr = cairo_create(s);
    // The new surface starts out black; white goes underneath wherever the view paints nothing.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    gtk_widget_draw(r->view, cr);
    // Comes after the view, so the headers lie on top of it.
    draw_list_headers(r->view, cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(s, png_path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

namespace {

class ImageCanvas : public Canvas {
  public:
    ImageCanvas(int w, int h)
        : s_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)), cr_(cairo_create(s_)) {
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_paint(cr_);
        dc_ = cairo_context(cr_);
    }
    ~ImageCanvas() override {
        // The drawing context works through cr_, and cr_ draws on s_, so they are released in that
        // order.
        dc_.reset();
        cairo_destroy(cr_);
        cairo_surface_destroy(s_);
    }
    DrawContext& dc() override { return *dc_; }
    // The coordinates are not checked and must lie inside the image. Cairo packs a pixel into 32
    // bits, which on a little-endian machine are the bytes blue, green, red and one unused. With a
    // stride of 40, pixel (2, 1) starts at byte 1 * 40 + 2 * 4 = 48.
    Colour pixel(int x, int y) override {
        cairo_surface_flush(s_);
        const unsigned char* p =
            cairo_image_surface_get_data(s_) + y * cairo_image_surface_get_stride(s_) + x * 4;
        return rgb(p[2], p[1], p[0]);
    }
    bool save_png(const std::string& path) override {
        cairo_surface_flush(s_);
        return cairo_surface_write_to_png(s_, path.c_str()) == CAIRO_STATUS_SUCCESS;
    }

  private:
    // The order of these members matters: cr_ is created from s_, and members are initialised as
    // declared.
    cairo_surface_t* s_;
    cairo_t* cr_;
    std::unique_ptr<DrawContext> dc_;
};

}  // namespace

std::unique_ptr<Canvas> canvas(int width, int height) {
    return std::make_unique<ImageCanvas>(width, height);
}

// If either image cannot be read, or their sizes differ, no pixels are compared and the flags tell
// which it was.
ImageDiff compare_images(const std::string& png_a, const std::string& png_b, int tolerance) {
    ImageDiff d;
    cairo_surface_t* a = cairo_image_surface_create_from_png(png_a.c_str());
    cairo_surface_t* b = cairo_image_surface_create_from_png(png_b.c_str());
    if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_status(b) == CAIRO_STATUS_SUCCESS) {
        d.readable = true;
        int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
        d.same_size =
            w == cairo_image_surface_get_width(b) && h == cairo_image_surface_get_height(b);
        if (d.same_size) {
            // Widened before multiplying, so the product is formed as a long.
            d.total = long(w) * h;
            const unsigned char* pa = cairo_image_surface_get_data(a);
            const unsigned char* pb = cairo_image_surface_get_data(b);
            int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const unsigned char* ca = pa + y * sa + x * 4;
                    const unsigned char* cb = pb + y * sb + x * 4;
                    // Checks the three colour bytes and skips the fourth. With a tolerance of 8,
                    // values of 100 and 108 are equal and 109 differs. Stopping at the first
                    // difference counts a pixel once, however many of its colours are off.
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(int(ca[c]) - int(cb[c])) > tolerance) {
                            ++d.differing;
                            break;
                        }
                }
        }
    }
    // Cairo returns a surface object even when loading failed, so both are released in every case.
    cairo_surface_destroy(a);
    cairo_surface_destroy(b);
    return d;
}

// On a match the detail text is left untouched; on failure it gives the reason. It may be null.
bool matches_kept_screenshot(Window window, const std::string& name, std::string* detail,
                             double max_share) {
    std::string kept = std::string(PELLOMAR_SCREENSHOTS) + "/" + name + ".png";
    const char* tmp = std::getenv("TMPDIR");
    std::string taken = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".png";
    auto say = [&](const std::string& s) {
        if (detail) *detail = s;
    };
    if (!screenshot(window, taken)) {
        say("no screenshot of the window");
        return false;
    }
    // In update mode the window is drawn again over the kept picture, and the result tells only
    // whether writing succeeded, not whether the picture changed.
    const char* update = std::getenv("PELLOMAR_UPDATE_SCREENSHOTS");
    if (update && *update == '1') {
        bool ok = screenshot(window, kept);
        say(ok ? "kept " + kept : "cannot write " + kept);
        return ok;
    }
    ImageDiff d = compare_images(taken, kept);
    if (!d.readable) {
        say("nothing kept at " + kept + " (taken: " + taken + ")");
        return false;
    }
    if (!d.same_size || d.share() > max_share) {
        say(taken + " differs from " + kept + " in " + std::to_string(d.differing) + " of " +
            std::to_string(d.total) + " pixels");
        return false;
    }
    // Only a picture that differs is left behind, for a person to look at.
    std::remove(taken.c_str());
    return true;
}

bool images_match(const std::string& png_a, const std::string& png_b, double max_share,
                  int tolerance) {
    ImageDiff d = compare_images(png_a, png_b, tolerance);
    // Readability and size come first, as the share means something only once pixels have been
    // compared.
    return d.readable && d.same_size && d.share() <= max_share;
}

}  // namespace plat::ui::testing
