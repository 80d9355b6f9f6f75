// The desktop's services for files the user reads: opening a file, folder or
// one of our programs the way the design's shell call does, and the user's
// desktop and documents folders. Paths are native. UI thread.
#pragma once

#include "toolkit/error_chain.h"

// One of our own programs (an executable file in this program's folder, such
// as "Mountwise" beside "Pellomar") is started with the parameters (split at
// spaces); anything else is opened with the desktop's default application
// for its type, never run, even when it is executable (a restored file may
// be). Failures add the design's line for the shell's code: not found (2),
// path not found (3), access denied (5), out of memory (8), not a program
// (11), no associated application (31), an association that failed to
// start (27) or no resources (0). The show command is accepted for the
// callers' sake; windows open as they normally do.
t_result openWithShell(const t_str& path, t_errorChain& chain, std::u16string_view parameters = {},
                       int showCommand = 1);

// The design's line for a shell error code (32 or below); null for a code it
// counts as success.
const char16_t* shellErrorText(int code);

// The desktop (CSIDL 0) or documents (CSIDL 12) folder in native form; empty
// for any other number or a folder no drive holds.
t_str specialFolderPath(int csidl);
