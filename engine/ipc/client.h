// The request layer every client of the engine uses (desktop client, wizard,
// a second engine start, pellomar-cli): one request, one reply.
//
// Threads: requests may come from several threads; ids are taken under the
// client's lock and a request holds the port until its reply arrived.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/json/json.h"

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

    // Sends the request; with a reply expected, waits for it (without end
    // when timeout_ms is 0) and gives the parsed value. Null on failure
    // (reported).
    json::Ref request(const json::Value* req, bool reply = true, uint32_t timeout_ms = 0);
    uint16_t port_number() const;

private:
    EngineClient() = default;
    ipc_port* port_ = nullptr;
    std::mutex lock_;  // one request at a time on the port
    uint32_t next_id_ = 0;
};

}  // namespace pm
