// The request layer under t_kernal: the engine program started for this
// process and the one port this process talks to it through. Process-wide,
// like the port it holds: every t_kernal of the process (the main window's,
// the restore window's, the wizard's) shares it, so none keeps state of its
// own. UI thread; an exchange may be handed to another thread by the runner.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/json/json.h"

// The engine program's host path: "PellomarEngine" in the folder that the
// registry value "SetupDir" names (HKEY_LOCAL_MACHINE
// "Software\Pellomar\Divavizozi", written by the installation), else beside
// this program. Nothing when neither can be found out.
std::optional<std::string> engineProgram();

// Starts the engine with "-ui_pid" and this process's id and waits, bounded,
// until an engine watches this process and serves requests (a freshly started
// one has bound its port by then); binds this process's port the first time.
// Starting it again is normal: a second engine hands this process over to the
// running one and ends, and one started after the last died takes over the
// port this process holds. -1 (reported on the error stream) on failure.
int startEngineLink();

// One request and, when reply is set, its reply: null when the request could
// not be sent or no valid reply came (no engine, an engine that ended before
// it answered, a malformed reply). A request never waits on an engine that is
// gone: when its process has ended, the request fails at once.
pm::json::Ref engineRequest(const pm::json::Value* request, bool reply = true);

// Runs one exchange, which blocks until the reply. The windows install a
// runner that keeps them painting meanwhile; without one it runs in place.
using t_requestRunner = std::function<void(const std::function<void()>& exchange)>;
void setRequestRunner(t_requestRunner runner);
