// The engine connection: the engine program started for this process and
// the one port this process talks to it through. A program holds one: the
// CLI its own, the desktop programs the process's (process()), which every
// t_kernal of the process shares, as they share the port.
//
// An exchange may be handed to a runner (the windows keep painting while it
// blocks); without one it runs in place. Start, close, the runner and the
// stand-in belong to one thread; the exchange itself may run on another.
#pragma once

#include <functional>
#include <memory>

#include "client/requests.h"
#include "engine/ipc/client.h"
#include "engine/json/json.h"

namespace pm::client {

class Connection {
  public:
    // Runs one exchange, which blocks until the reply.
    using Runner = std::function<void(const std::function<void()>& exchange)>;
    // Answers a request in the engine's place: the reply, or null for an
    // exchange that failed (no engine, no valid reply).
    using StandIn = std::function<json::Ref(const Request& request)>;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The connection the desktop programs' windows share.
    static Connection& process();

    // Starts the engine (engine_program.h) with "-ui_pid" and this process's
    // id and waits, bounded, until an engine watches this process and serves
    // requests; binds this process's port the first time. Starting it again
    // is normal: a second engine hands this process over to the running one
    // and ends, and one started after the last died takes over the port this
    // process holds. 0, or -1 (reported) on failure. While a stand-in is
    // set, nothing is started and it succeeds: the stand-in is the engine.
    int start();
    bool started() const { return client_ != nullptr; }
    // Gives the port back to the session's registry.
    void close() { client_.reset(); }

    // One request and, when the engine answers it, its reply: null when the
    // request could not be sent or no valid reply came (not started, no
    // engine, an engine that ended before it answered, a reply that is no
    // JSON). A request never waits for an engine that is gone: the engine
    // watches this process once started, so one that has ended is lost for
    // good and the request fails at once.
    json::Ref ask(const Request& request);

    void set_runner(Runner runner) { runner_ = std::move(runner); }

    // For tests of a program's logic against replies of their own making,
    // ones a real engine cannot easily be brought to give (a key missing, a
    // state held still): while a stand-in is set, ask hands every request to
    // it instead of the engine, and what it returns is the reply. It runs as
    // the exchange, through the runner, so a program waits for it as it
    // waits for the engine; no engine needs to be started. Null sets the
    // engine back, as it was.
    void set_stand_in(StandIn stand_in) { stand_in_ = std::move(stand_in); }

  private:
    std::unique_ptr<EngineClient> client_;
    Runner runner_;
    StandIn stand_in_;
};

}  // namespace pm::client
