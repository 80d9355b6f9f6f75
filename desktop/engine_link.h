// The desktop programs' link to the engine: the process's one engine
// connection (client/connection.h), which every t_kernal of the process (the
// main window's, the restore window's, the wizard's) shares, as they share
// its port. UI thread; an exchange may be handed to another thread by the
// runner.
#pragma once

#include <functional>

#include "client/connection.h"
#include "client/requests.h"
#include "engine/json/json.h"

// Starts the engine for this process and binds its port the first time
// (pm::client::Connection::start). -1 (reported on the error stream) on
// failure.
int startEngineLink();

// One request and, when the engine answers it, its reply: null when the
// request could not be sent or no valid reply came.
pm::json::Ref engineRequest(const pm::client::Request& request);

// Runs one exchange, which blocks until the reply. The windows install a
// runner that keeps them painting meanwhile; without one it runs in place.
using t_requestRunner = std::function<void(const std::function<void()>& exchange)>;
void setRequestRunner(t_requestRunner runner);

// Answers every request in the engine's place while set, for tests of the
// windows' logic against replies of their own making
// (pm::client::Connection::set_stand_in): its return is the reply, null a
// failed exchange. It runs through the request runner as an exchange with
// the engine does, and startEngineLink starts no engine meanwhile. Null sets
// the engine back.
using t_engineStandIn = std::function<pm::json::Ref(const pm::client::Request& request)>;
void setEngineStandIn(t_engineStandIn standIn);
