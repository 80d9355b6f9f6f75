/*
 * Turns the program's argument vector into an action, a path and a printable copy of the whole
 * line. parseCommandLine widens each argument, rebuilds the typed line through appendTyped, then
 * matches the second element with sameSwitch; the value after "-add" is trimmed by addPath.
 */
#include "desktop/command_line.h"

#include "platform/unicode.h"

namespace {

// Only `given` is folded, and only A to Z, so `name` must be passed in lower case: "-ADD" matches
// u"-add".
bool sameSwitch(std::u16string_view given, std::u16string_view name) {
    if (given.size() != name.size()) return false;
    for (size_t i = 0; i < given.size(); ++i) {
        char16_t c = given[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != name[i]) return false;
    }
    return true;
}

// An argument as it would be typed: quoted when it is empty or holds a
// blank or a quote.
void appendTyped(t_str& out, std::u16string_view arg) {
    if (!out.empty()) out += u' ';
    if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string_view::npos) {
        out += arg;
        return;
    }
    // For example a"b becomes "a\"b", and an empty argument becomes "" so that it stays visible.
    out += u'"';
    for (char16_t c : arg) {
        if (c == u'"') out += u'\\';
        out += c;
    }
    out += u'"';
}

}  // namespace

t_str addPath(std::u16string_view given) {
    size_t start = given.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) return {};
    given.remove_prefix(start);
    if (given.front() != u'"') return t_str(given);
    given.remove_prefix(1);
    // Without a closing quote, find gives npos and substr keeps everything to the end.
    return t_str(given.substr(0, given.find(u'"')));
}

t_commandLine parseCommandLine(const std::vector<std::string>& args) {
    t_commandLine line;
    for (const std::string& arg : args) appendTyped(line.raw, plat::widen(arg));
    if (args.size() < 2) return line;
    const std::u16string first = plat::widen(args[1]);
    if (sameSwitch(first, u"-background")) {
        line.action = t_commandLine::background;
    } else if (sameSwitch(first, u"-add") && args.size() >= 3) {
        line.action = t_commandLine::add;
        line.path = addPath(plat::widen(args[2]));
    } else {
        line.action = t_commandLine::unrecognised;
    }
    return line;
}
