// The desktop client's start: its own folder becomes the current one, the
// command line decides (command_line.h), and the client either runs its main
// window (shown, or hidden in the tray), hands the first client of the
// desktop the foreground, or adds a path to automatic backup and ends.
#pragma once

#include <string>
#include <vector>

// The exit codes.
enum : int {
    exitDone = 0,
    exitFailed = -1,  // 255 as the system reports it
    exitNoToolkit = 75,
    exitNoMainWindow = 82,
};

// The whole life of the program for its argv (the program first); returns
// the exit code. UI thread.
int runPellomar(const std::vector<std::string>& args);
