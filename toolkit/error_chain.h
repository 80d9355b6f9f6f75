// The outcome of every fallible operation of the desktop programs and the
// messages it collected. The programs never throw: an operation returns a
// t_result and appends Chinese lines to its caller's t_errorChain, most
// specific first; callers may add lines of context, and the window that
// started the action shows the whole chain once (showErrors) or drops it.
// Operations that succeed leave the chain untouched. UI thread.
#pragma once

#include <deque>

#include "platform/ui.h"
#include "toolkit/str.h"

struct [[nodiscard]] t_result {
    bool succeeded = false;
    // Set when a caller tests the result; it has no other effect.
    mutable bool checked = false;
};

inline t_result success() {
    return {true};
}
inline t_result failure() {
    return {false};
}
// Marks the result as tested; true when it failed.
inline bool failed(const t_result& r) {
    r.checked = true;
    return !r.succeeded;
}

class t_errorChain {
  public:
    // Appends a line and returns it, so the caller can add more text to it.
    // A line stays where it is while the chain grows.
    t_str& addLine(std::u16string_view text);
    // Appends "系统错误" + code + ": " + the system's message for the errno
    // value, then a new empty line that is returned for the caller's text.
    t_str& addSystemLine(int code);
    // The same for errno, which is then cleared.
    t_str& addLastErrorLine();

    // All lines joined by "\r\n", as a message box shows them.
    t_str join() const;
    const std::deque<t_str>& lines() const { return lines_; }
    bool empty() const { return lines_.empty(); }
    void free() { lines_.clear(); }

  private:
    std::deque<t_str> lines_;
};

// The system's text for an errno value, as one line: "系统错误2: No such
// file or directory" (control characters become spaces).
t_str systemErrorText(int code);

// The chain in one message box over owner (none: no owner) with an OK
// button, its lines joined by "\r\n"; a null title means "沛洛备份 - 错误".
void showErrors(const t_errorChain& chain, plat::ui::Window owner, const char16_t* title = nullptr);
