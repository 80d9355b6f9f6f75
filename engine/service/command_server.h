// The engine's side of the command protocol: the handler that takes type-11
// packets on port 1 (routing thread), the request queue, and the request
// worker that runs one command at a time and sends its reply.
#pragma once

#include <cstdint>

#include "engine/ipc/commands.h"
#include "engine/json/json.h"

namespace pm {

struct ipc_port;

// Registered for packet type 11 on port 1: parses and queues (a hand-over
// is answered at once); a malformed packet is reported and dropped.
void request_handler(ipc_port* port, const uint8_t* packet, uint32_t length, int peer);
void request_worker_main(void* arg);
// Returns once every request that reached the port has been answered and
// none came for a moment (the engine ending; its port is withdrawn first).
void request_drain(ipc_port* port);

// One command as the worker runs it: the reply, or null for none.
json::Ref run_command(int cmdid, const json::Value* request);

}  // namespace pm
