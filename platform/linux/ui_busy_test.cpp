// Busy runs on a real display: while the work runs elsewhere, a window is
// resized and repainted with the busy cursor, and a real click (xdotool,
// through the X server) waits until the work is over; so do posted messages
// and timer ticks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui.h"
#include "platform/ui_testing.h"
#include "platform/unicode.h"

namespace ui = plat::ui;
namespace uit = plat::ui::testing;

namespace {

// A lost synthetic event must fail the test (and let it be run again), not
// hang it: ten seconds are far beyond any event's way.
constexpr auto kPatience = std::chrono::seconds(10);

// Waits for a condition, doing step between looks (by default a short
// sleep, for a condition another thread makes true); false when it never
// comes.
template <class F, class Step>
bool waitUntil(F done, Step step) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        step();
    }
    return true;
}
template <class F>
bool waitUntil(F done) {
    return waitUntil(done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
}

struct Recorder : ui::Handler {
    std::atomic<int> paints{0}, sizes{0}, ticks{0}, posted{0}, clicksSeen{0};
    std::atomic<bool> busyCursorPainted{false};
    std::vector<uint32_t> clicks;  // UI thread
    intptr_t handle(ui::Window w, const ui::Message& m) override {
        switch (m.id) {
            case ui::msg::paint:
                if (uit::busy_cursor_shown() && uit::shows_busy_cursor(w)) busyCursorPainted = true;
                ++paints;
                break;
            case ui::msg::size:
                ++sizes;
                break;
            case ui::msg::timer:
                ++ticks;
                break;
            case ui::msg::user:
                ++posted;
                break;
            case ui::msg::left_down:
            case ui::msg::left_up:
                clicks.push_back(m.id);
                ++clicksSeen;
                break;
        }
        return ui::default_handling(w, m);
    }
};

bool xdotool(const std::string& args) {
    return std::system(("xdotool " + args + " >/dev/null").c_str()) == 0;
}

TEST(Busy, WindowsPaintWhileInputWaitsForTheWork) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_TRUE(ui::init());
    Recorder rec;
    // A corner of the screen the other tests' windows (centred, or near the
    // top left) leave alone, as a person's click must land on this one.
    const std::string title = "忙碌 " + std::to_string(getpid());
    const std::u16string wideTitle = plat::widen(title);
    ui::WindowParams p;
    p.title = wideTitle;
    p.style = ui::style::overlapped_window | ui::style::visible;
    p.rect = {40, 700, 340, 900};
    p.handler = &rec;
    ui::Window w = ui::create_window(p);
    ASSERT_NE(w, ui::Window::none);
    while (rec.paints == 0) uit::pump(10);
    const ui::Point centre = ui::client_to_screen(w, {150, 100});

    ui::set_timer(w, 1, 20);
    ui::post_message(w, ui::msg::user, 0, 0);
    bool reported = false;
    const std::thread::id uiThread = std::this_thread::get_id();
    ui::run_while_busy([&] {
        EXPECT_NE(std::this_thread::get_id(), uiThread);
        const int ticks = rec.ticks, held = uit::held_input_count();
        ASSERT_TRUE(waitUntil([] { return uit::busy_cursor_shown(); }));
        ASSERT_TRUE(xdotool("mousemove --sync " + std::to_string(centre.x) + " " +
                            std::to_string(centre.y) + " click 1"));
        // The window system's events come in order: once the resize made
        // below has reached the window, the click before it has arrived too.
        const int sizes = rec.sizes, paints = rec.paints;
        ASSERT_TRUE(xdotool("search --sync --name '^" + title + "$' windowsize 320 240"));
        ASSERT_TRUE(waitUntil([&] { return rec.sizes > sizes && rec.paints > paints; }));
        EXPECT_TRUE(rec.busyCursorPainted);
        EXPECT_GE(uit::held_input_count(), held + 2);  // the press and the release
        EXPECT_EQ(rec.clicksSeen, 0);
        EXPECT_EQ(rec.ticks, ticks);
        EXPECT_EQ(rec.posted, 0);
        reported = true;
    });
    ASSERT_TRUE(reported);
    EXPECT_FALSE(uit::shows_busy_cursor(w));

    // Afterwards everything arrives, the click whole.
    waitUntil([&] { return rec.clicksSeen >= 2 && rec.posted != 0 && rec.ticks != 0; },
              [] { uit::pump(10); });
    EXPECT_EQ(rec.clicks, (std::vector<uint32_t>{ui::msg::left_down, ui::msg::left_up}));
    EXPECT_EQ(rec.posted, 1);
    ui::kill_timer(w, 1);
    ui::destroy_window(w);
    uit::park_pointer();
}

}  // namespace
