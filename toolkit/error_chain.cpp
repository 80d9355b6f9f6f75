/*
 * Collects message lines in a deque and joins them for display. Adding at the end of a deque
 * leaves references to its elements valid, which is why the add methods can return one.
 */
#include "toolkit/error_chain.h"

#include <cerrno>

#include "engine/base/error.h"
#include "platform/unicode.h"

t_str systemErrorText(int code) {
    t_str message = plat::widen(pm::errno_text(code));
    for (char16_t& c : message)
        if (c < 32) c = u' ';
    t_str line(u"系统错误");
    line.format(u"%d: ", code);
    line += message;
    return line;
}

t_str& t_errorChain::addLine(std::u16string_view text) {
    return lines_.emplace_back(text);
}

t_str& t_errorChain::addSystemLine(int code) {
    lines_.push_back(systemErrorText(code));
    return addLine(u"");
}

t_str& t_errorChain::addLastErrorLine() {
    // Copied first and cleared last, since the calls that build the text may change errno
    // themselves.
    int code = errno;
    t_str& line = addSystemLine(code);
    errno = 0;
    return line;
}

t_str t_errorChain::join() const {
    t_str text;
    for (const t_str& line : lines_) {
        // Compares addresses, so a later line with the same text as the first still gets its
        // separator.
        if (&line != &lines_.front()) text += u"\r\n";
        text += line;
    }
    return text;
}

void showErrors(const t_errorChain& chain, plat::ui::Window owner, const char16_t* title) {
    plat::ui::message_box(owner, chain.join(), title ? title : u"沛洛备份 - 错误",
                          plat::ui::mb::ok);
}
