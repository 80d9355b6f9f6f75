// The desktop client's command line: nothing (the window shown),
// "-background" (the window hidden, the tray only) or "-add" and a path
// (the path taken into automatic backup without a window). Only the first
// argument is looked at; the switches are compared without regard to case;
// "-add" without a path, and anything else, is not recognised. Pure.
#pragma once

#include <string>
#include <vector>

#include "toolkit/str.h"

struct t_commandLine {
    enum t_action { show, background, add, unrecognised };
    t_action action = show;
    // "-add": the path as it is to be taken (see addPath).
    t_str path;
    // The whole command line, the program included, as a person would type
    // it: what the box that refuses it shows.
    t_str raw;
};

// args: the program's argv, the program first. The system has split the
// command line already; arguments that are not UTF-8 keep their bytes
// (plat::widen), so nothing fails to split.
t_commandLine parseCommandLine(const std::vector<std::string>& args);

// "-add"'s path: leading spaces taken off; a path that then begins with a
// double quote loses it and ends at the next double quote (or at its end).
t_str addPath(std::u16string_view given);
