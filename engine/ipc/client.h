// The request layer every client of the engine uses (desktop client, wizard,
// a second engine start, pellomar-cli): one request, one reply.
//
// A request goes only to the engine that serves port 1 at the moment it is
// sent (its pid is read from the port registry first), and the wait for the
// reply watches that process: when it ends before answering, the request
// fails at once as a communication error instead of waiting for ever. A live
// engine may take as long as the command needs (a restore of a large tree).
//
// Threads: requests may come from several threads; ids are taken under the
// client's lock and a request holds the port until its reply arrived.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/json/json.h"
#include "platform/mutex.h"

namespace pm {

struct ipc_port;

class EngineClient {
  public:
    // Binds a client port in the session; null (reported) when no engine's
    // registry exists.
    static std::unique_ptr<EngineClient> connect();
    ~EngineClient();
    EngineClient(const EngineClient&) = delete;
    EngineClient& operator=(const EngineClient&) = delete;

    // Sends the request; with a reply expected, waits for it and gives the
    // parsed value. timeout_ms 0: as long as the engine lives. Null on
    // failure (reported): no engine serving, the engine ended before it
    // answered, a malformed reply, or the time-out.
    json::Ref request(const json::Value* req, bool reply = true, uint32_t timeout_ms = 0);
    // How long a request waits for an engine to serve port 1 before it fails
    // (an engine just started is still binding it). 5 s unless set.
    void set_ready_wait(uint32_t ms) { ready_wait_ms_ = ms; }

  private:
    EngineClient() = default;
    ipc_port* port_ = nullptr;
    plat::Mutex lock_;  // one request at a time on the port
    uint32_t next_id_ GUARDED_BY(lock_) = 0;
    uint32_t ready_wait_ms_ = 5000;
};

// Starts the engine program with "-ui_pid" and this process's id and waits
// (bounded) until an engine watches this process and serves port 1: either
// the new process handed this process over to the running engine and ended
// with 0, or it became the engine itself. Only then is it safe to send: an
// engine on its way out never gets a request of ours. 0, or -1 (reported).
// A client that is connected already keeps its port: an engine started after
// the last one died takes over the session's ports.
int start_engine(const std::string& program);
// start_engine, then connect. Null (reported) on failure.
std::unique_ptr<EngineClient> start_engine_and_connect(const std::string& program);

}  // namespace pm
