// The engine's side of the command protocol: the handler that takes type-11
// packets on port 1 (routing thread), the request queue, and the request
// worker that runs one command at a time and sends its reply.
#pragma once

#include <cstdint>

#include "engine/json/json.h"

namespace pm {

struct ipc_port;

inline constexpr int CMD_STATUS = 1;
inline constexpr int CMD_SUBSCRIBE = 2;
inline constexpr int CMD_CHECKOUT = 3;
inline constexpr int CMD_LOOKUP_PATH = 4;
inline constexpr int CMD_LIST_TREE = 5;
inline constexpr int CMD_CREATE_DEVICE = 6;
inline constexpr int CMD_LIST_COMMITS = 7;
inline constexpr int CMD_LIST_DEVICES = 8;
inline constexpr int CMD_QUERY_UNLOCKED = 9;
inline constexpr int CMD_CHANGE_PASSWD = 10;
inline constexpr int CMD_UNLOCK = 11;
inline constexpr int CMD_WATCH_UI = 12;
inline constexpr int CMD_DELETE_DEVICE = 13;
inline constexpr int CMD_LIST_SUBSCRIPTIONS = 14;
inline constexpr int CMD_UNSUBSCRIBE = 15;
inline constexpr int CMD_REMOVE_COMMIT = 16;
inline constexpr int CMD_NOP = 17;
inline constexpr int CMD_PATH_STAT = 18;
inline constexpr int CMD_CHECK_UPDATE = 19;
// Beyond the 19: back up now (sets the backup-requested flag, answers 0).
inline constexpr int CMD_BACKUP_NOW = 20;

// Registered for packet type 11 on port 1: parses and queues. 0 or -1.
void request_handler(ipc_port* port, const uint8_t* packet, uint32_t length, int peer);
void request_worker_main(void* arg);
// Returns once every request that reached the port has been answered and
// none came for a moment (the engine ending; its port is withdrawn first).
void request_drain(ipc_port* port);

// One command as the worker runs it: the reply, or null for none.
json::Ref run_command(int cmdid, const json::Value* request);

}  // namespace pm
